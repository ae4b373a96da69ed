# Entry points: make run, make test, make fuzz, make bench.
BUILD      ?= build
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 600
JOBS       ?= $(shell nproc)
WERROR     := $(if $(CI),ON,OFF)
# The desktop back end: ON (the packages are installed by bootstrap), AUTO or OFF.
DESKTOP    ?= ON
# The calendar store's module (libecal) and the keyring's (libsecret): ON, AUTO or OFF.
CALENDAR   ?= ON
SECRETS    ?= ON
PREFIX     ?= $(HOME)/.local
DESTDIR    ?=

.PHONY: all bootstrap configure page build run test fuzz bench clean install uninstall

all: build

bootstrap:
	@scripts/bootstrap

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_CXX_COMPILER=g++ -DORVANE_WERROR=$(WERROR) \
	  -DORVANE_DESKTOP=$(DESKTOP) -DORVANE_CALENDAR=$(CALENDAR) -DORVANE_SECRETS=$(SECRETS)

# Configures again only when the options changed; ninja itself re-runs CMake when a
# CMakeLists.txt changes.
configure: bootstrap $(BUILD)/build.ninja
	@options="WERROR=$(WERROR) DESKTOP=$(DESKTOP) CALENDAR=$(CALENDAR) SECRETS=$(SECRETS)"; \
	if [ "$$(cat $(BUILD)/.orvane-options 2>/dev/null)" != "$$options" ]; then \
	  cmake -S . -B $(BUILD) -DORVANE_WERROR=$(WERROR) -DORVANE_DESKTOP=$(DESKTOP) \
	    -DORVANE_CALENDAR=$(CALENDAR) -DORVANE_SECRETS=$(SECRETS) > /dev/null && \
	  echo "$$options" > $(BUILD)/.orvane-options; \
	fi

# The page is built first: the binary embeds web/dist.
page: bootstrap
	@scripts/build-page

build: page configure
	cmake --build $(BUILD) -j $(JOBS)

# Only what runs: the program and its modules; tests and benchmarks build under
# make test and make bench.
run: page configure
	@cmake --build $(BUILD) -j $(JOBS) --target orvane
	$(BUILD)/orvane

test: build
	@scripts/run-tests $(BUILD) $(FUZZ_BUILD)

fuzz: bootstrap
	@scripts/fuzz $(FUZZ_BUILD) long $(FUZZ_SECONDS)

bench: build
	$(BUILD)/bench/json_bench

install: build
	@scripts/install install $(BUILD) "$(PREFIX)" "$(DESTDIR)"

uninstall:
	@scripts/install uninstall $(BUILD) "$(PREFIX)" "$(DESTDIR)"

clean:
	rm -rf $(BUILD) $(FUZZ_BUILD) web/dist
