# Entry points: make run, make test, make fuzz, make bench.
BUILD      ?= build
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 600
JOBS       ?= $(shell nproc)
WERROR     := $(if $(CI),ON,OFF)
# The desktop back end: ON (the packages are installed by bootstrap), AUTO or OFF.
DESKTOP    ?= ON
PREFIX     ?= $(HOME)/.local
DESTDIR    ?=

.PHONY: all bootstrap configure page build run test fuzz bench clean install uninstall

all: build

bootstrap:
	@scripts/bootstrap

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_CXX_COMPILER=g++ -DORVANE_WERROR=$(WERROR) \
	  -DORVANE_DESKTOP=$(DESKTOP)

configure: bootstrap $(BUILD)/build.ninja
	@cmake -S . -B $(BUILD) -DORVANE_WERROR=$(WERROR) -DORVANE_DESKTOP=$(DESKTOP) > /dev/null

# The page is built first: the binary embeds web/dist.
page: bootstrap
	@scripts/build-page

build: configure page
	cmake --build $(BUILD) -j $(JOBS)

run: build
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
