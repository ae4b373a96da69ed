#!/usr/bin/env python3
"""Writes the benchmark's data folder: five years of history ending today.

The main list (log id "Daily_Tasks", 50 tasks, some with subtasks) and 12 spaces (50 tasks
each, their own log ids) with a map-form daily log for every day; a focus ledger of about
20,000 sessions whose days are exactly what normalising gives (block 25, empty baseline), many
tagged with a main task and about a quarter linked to a space through the spaces file; sleep
entries without a plan; the starter marker. Every file is written in the store's indented
form, so opening the folder and taking the first snapshot write nothing. About 18 MB.

The content depends only on --today and the local time zone (session dates are the local
date of their end, as the store files them). With --check, the given store_bench binary loads
the folder and fails unless it loads with no data issue and writes nothing.
"""

import argparse
import datetime as dt
import json
import os
import random
import subprocess
import sys
import time

LOG_ID = "Daily_Tasks"
SUBTASK_SEPARATOR = " \u203a "
MINUTE_MS = 60_000
BLOCK_MINUTES = 25
SESSIONS = 20_000

MAIN_TASKS = [
    "Read a chapter", "Sketch a scene", "Take a walk", "Water the plants", "Stretch",
    "Journal", "Practise piano", "Learn Spanish", "Meditate", "Cook dinner",
    "Tidy the desk", "Call a friend", "Plan tomorrow", "Inbox zero", "Drink water",
    "Floss", "Push-ups", "Review budget", "Write 500 words", "Go to bed on time",
    "No phone after 22:00", "Run 5 km", "Yoga", "Bake bread", "Feed the cat",
    "Practise chess", "Read the news", "Photograph something", "Tend the balcony",
    "Café visit", "Learn Ελληνικά", "Ride the bike", "Sort photos", "Mend clothes",
    "Play guitar", "Draw 20 minutes", "Vitamins", "Language flashcards", "Walk the dog",
    "Laundry", "Clean the kitchen", "Plan meals", "Study statistics", "Read poetry",
    "Write a letter", "Garden check", "Swim", "Podcast episode", "Board game", "Gratitude list",
]
ARCHIVED_MAIN = ["Old morning pages", "Couch to 5k", "Daily sketch challenge"]
MAIN_SUBTASKS = {
    "Cook dinner": ["Shop", "Prep", "Wash up"],
    "Journal": ["Morning", "Evening"],
    "Practise piano": ["Scales", "Pieces", "Sight reading", "Improvise"],
    "Clean the kitchen": ["Counters", "Floor"],
    "Run 5 km": ["Warm up", "Run", "Cool down"],
    "Plan meals": ["Breakfast", "Lunch", "Dinner"],
}
# Tasks whose focus time ticks them off on its own.
FOCUS_THRESHOLDS = {
    "Learn Spanish": 25, "Practise piano": 50, "Study statistics": 50, "Write 500 words": 25,
    "Read a chapter": 25,
}

SPACES = [
    ("work", "Work", "#58a6ff"), ("home", "Home", "#39d353"),
    ("garden-club", "Garden club", "#f2cc60"), ("fitness", "Fitness", "#ff5c5c"),
    ("study", "Study", "#ff9f43"), ("music", "Music", "#a371f7"),
    ("side-project", "Side project", "#3fb950"), ("family", "Family", "#db61a2"),
    ("volunteering", "Volunteering", "#79c0ff"), ("reading-group", "Reading group", "#d29922"),
    ("kitchen", "Kitchen", "#e3b341"), ("travel-2030", "Travel", "#8b949e"),
]
SPACE_VERBS = ["Review", "Update", "Plan", "Finish", "Check", "Practise", "Prepare", "Sort",
               "Write", "Read"]
SPACE_OBJECTS = ["notes", "list", "schedule", "budget", "backlog", "draft", "tickets",
                 "photos", "inventory", "plan"]


def dumps(value):
    # The store's indented form: two spaces, ": " after keys, "," ending lines, [] / {} for
    # empty containers, UTF-8 as it is, no final line feed.
    return json.dumps(value, ensure_ascii=False, indent=2, separators=(",", ": "))


def write(folder, name, text):
    path = os.path.join(folder, name)
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    with os.fdopen(fd, "wb") as f:
        f.write(text.encode("utf-8"))
    return len(text.encode("utf-8"))


def five_years_before(today):
    try:
        return today.replace(year=today.year - 5)
    except ValueError:  # 29 February
        return today.replace(year=today.year - 5, day=28)


def local_date(instant_ms):
    return time.strftime("%Y-%m-%d", time.localtime(instant_ms // 1000))


def utc_midnight_ms(day):
    return int(dt.datetime(day.year, day.month, day.day, tzinfo=dt.timezone.utc).timestamp()) * 1000


def space_tasks(rng, index):
    tasks = []
    for verb in SPACE_VERBS:
        for obj in SPACE_OBJECTS:
            tasks.append(f"{verb} {obj}")
    rng.shuffle(tasks)
    return sorted(tasks[:50], key=lambda t: (hash_of(t, index), t))


def hash_of(text, salt):
    h = 2166136261 ^ salt
    for b in text.encode("utf-8"):
        h = ((h ^ b) * 16777619) & 0xFFFFFFFF
    return h


def day_keys(rng, tasks, subtasks, weights):
    """The keys ticked on one day, in the order they were ticked."""
    keys = []
    order = list(range(len(tasks)))
    rng.shuffle(order)
    for i in order:
        task = tasks[i]
        if rng.random() >= weights[i]:
            continue
        subs = subtasks.get(task)
        if not subs:
            keys.append(task)
            continue
        done = [s for s in subs if rng.random() < 0.8]
        for s in done:
            keys.append(task + SUBTASK_SEPARATOR + s)
        if len(done) == len(subs):
            keys.append(task)
    return keys


def build(today, rng):
    start = five_years_before(today)
    days = [start + dt.timedelta(days=i) for i in range((today - start).days + 1)]
    dates = [d.isoformat() for d in days]

    # ---- Focus ledger (through yesterday) ----
    per_day = SESSIONS / (len(days) - 1)
    sessions = {}
    space_links = {}
    space_task_lists = []
    space_rng = random.Random(7)
    for index, _ in enumerate(SPACES):
        space_task_lists.append(space_tasks(space_rng, index))
    count = 0
    carry = 0.0
    for di, day in enumerate(days[:-1]):
        carry += per_day
        n = int(carry)
        carry -= n
        if di == len(days) - 2:
            n += SESSIONS - count - n  # land exactly on the total
        at = utc_midnight_ms(day) + 7 * 3600_000 + rng.randrange(0, 60) * MINUTE_MS
        for _ in range(n):
            if rng.random() < 0.85:
                kind, minutes = "focus", rng.choice([25, 25, 25, 50])
            else:
                kind, minutes = "break", rng.choice([5, 10])
            start_ms = at + rng.randrange(0, 1000)
            # Mostly run to the end; now and then stopped early (credit is whole minutes).
            if rng.random() < 0.8:
                elapsed = minutes * MINUTE_MS
            else:
                elapsed = rng.randrange(1, minutes * MINUTE_MS)
            end_ms = start_ms + elapsed
            credited = min(elapsed // MINUTE_MS, minutes) if kind == "focus" else 0
            session = {
                "type": kind,
                "minutes": minutes,
                "creditedMinutes": credited,
                "end": end_ms,
                "date": local_date(end_ms),
            }
            roll = rng.random()
            if roll < 0.25:
                space = rng.randrange(len(SPACES))
                link = {"space": SPACES[space][0]}
                if rng.random() < 0.8:
                    link["task"] = rng.choice(space_task_lists[space])
                space_links[str(start_ms)] = link
            elif roll < 0.75 and kind == "focus":
                session["task"] = rng.choice(MAIN_TASKS[:20])
            sessions[str(start_ms)] = session
            count += 1
            at = end_ms + rng.randrange(2, 30) * MINUTE_MS
    assert count == SESSIONS, count

    totals = {}
    tagged = {}
    for key in sorted(sessions):
        s = sessions[key]
        if s["type"] != "focus":
            continue
        totals[s["date"]] = totals.get(s["date"], 0) + s["creditedMinutes"]
        if "task" in s:
            k = (s["date"], s["task"])
            tagged[k] = tagged.get(k, 0) + s["creditedMinutes"]
    focus = {
        "state": None,
        "days": {d: {"count": m // BLOCK_MINUTES, "minutes": m} for d, m in sorted(totals.items())},
        "sessions": {k: sessions[k] for k in sorted(sessions)},
        "baseline": {},
    }
    # What focus time ticks off: date -> tasks in ascending order.
    linked = {}
    for (date, task), minutes in sorted(tagged.items()):
        threshold = FOCUS_THRESHOLDS.get(task)
        if threshold is not None and minutes >= threshold:
            linked.setdefault(date, []).append(task)

    # ---- Main list and its log ----
    main_weights = [0.55 + 0.4 * ((hash_of(t, 1) % 100) / 100) for t in MAIN_TASKS]
    archived_until = dates[len(dates) // 3]
    main_log = {}
    for date in dates:
        if rng.random() < 0.03:
            continue  # a day off: nothing logged
        keys = day_keys(rng, MAIN_TASKS, MAIN_SUBTASKS, main_weights)
        if date < archived_until:
            keys += [t for t in ARCHIVED_MAIN if rng.random() < 0.5]
        main_log[date] = keys
    for date in sorted(linked):
        keys = main_log.setdefault(date, [])
        for task in linked[date]:
            if task not in keys:
                keys.append(task)
    main_log = dict(sorted(main_log.items()))

    # ---- Spaces and their logs ----
    spaces = []
    space_logs = {}
    for index, (sid, name, color) in enumerate(SPACES):
        tasks = space_task_lists[index]
        subtasks = {}
        for task in tasks[:3]:
            subtasks[task] = ["Outline", "Do it", "Follow up"][: 2 + index % 2]
        log_id = "space_" + sid.replace("-", "_") + "_log"
        space_start = dates[(index * 37) % 200]
        spaces.append({
            "id": sid,
            "name": name,
            "color": color,
            "habits": {
                "title": name + " habits",
                "logId": log_id,
                "startDate": space_start,
                "endDate": "",
                "tasks": tasks,
                "archivedTasks": [],
                "dayCompleteMin": 3,
            },
            "subtasks": dict(sorted(subtasks.items())),
            "countdowns": [
                {"id": f"{sid}-milestone", "title": f"{name} milestone",
                 "startDate": today.isoformat(),
                 "endDate": (today + dt.timedelta(days=90 + index)).isoformat()},
            ] if index % 3 == 0 else [],
        })
        weights = [0.22 + 0.56 * ((hash_of(t, 100 + index) % 100) / 100) for t in tasks]
        log = {}
        for date in dates:
            if date < space_start or rng.random() < 0.05:
                continue
            log[date] = day_keys(rng, tasks, subtasks, weights)
        space_logs[log_id] = log

    spaces_file = {
        "version": 1,
        "main": {
            "name": "Personal",
            "color": "#58a6ff",
            "subtasks": dict(sorted(MAIN_SUBTASKS.items())),
        },
        "spaces": spaces,
        "focus": {k: space_links[k] for k in sorted(space_links)},
    }

    # ---- Settings ----
    settings = {
        "schemaVersion": 1,
        "countdown": {
            "startDate": start.isoformat(),
            "endDate": (today + dt.timedelta(days=200)).isoformat(),
            "title": "Community Garden Opening",
        },
        "habits": {
            "startDate": start.isoformat(),
            "endDate": "",
            "title": "Daily Tasks",
            "logId": LOG_ID,
            "tasks": MAIN_TASKS,
            "archivedTasks": ARCHIVED_MAIN,
            "dayCompleteMin": 5,
            "focusThresholds": dict(sorted(FOCUS_THRESHOLDS.items())),
        },
        "focus": {
            "title": "Focus",
            "focusOptions": [25, 50],
            "breakOptions": [5, 10],
            "longBreakOptions": [15, 30],
            "blockMinutes": BLOCK_MINUTES,
            "alerts": True,
        },
        "sleep": {
            "title": "Time",
            "awakeHours": 16.0,
            "sleepHours": 8.0,
            "targetWake": "07:30",
            "targetBed": "",
            "stepMinutes": 15,
            "averageDays": 7,
            "bedtimeAlerts": True,
            "routineMinutes": 120,
            "noPhoneMinutes": 60,
        },
        "appearance": {
            "background": "#0d1117",
            "text": "#ffffff",
            "green": "#39d353",
            "blue": "#58a6ff",
            "red": "#ff5c5c",
            "orange": "#ff9f43",
            "yellow": "#f2cc60",
            "emptyOpacity": 0.05,
            "minDoneOpacity": 0.3,
            "futureOpacity": 0.12,
            "rows": 7,
            "cellSize": 10.0,
            "gap": 2.0,
            "radius": 2.0,
        },
    }

    # ---- Sleep: most days logged, no plan ----
    wakes, beds = {}, {}
    for date in dates:
        if rng.random() < 0.9:
            wakes[date] = 390 + rng.randrange(0, 120)
        if date != dates[-1] and rng.random() < 0.85:
            beds[date] = (1320 + rng.randrange(0, 150)) % 1440
    sleep = {"wakes": wakes, "beds": beds, "plan": None}

    files = {
        "orvane-settings.json": dumps(settings),
        "orvane-spaces.json": dumps(spaces_file),
        "focus-timer.json": dumps(focus),
        "sleep-data.json": dumps(sleep),
        f"daily-log-{LOG_ID}.json": dumps(main_log),
    }
    for log_id, log in space_logs.items():
        files[f"daily-log-{log_id}.json"] = dumps(log)
    return files


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folder", help="folder to create (must not exist, or be empty)")
    parser.add_argument("--today", help="YYYY-MM-DD (default: today's local date)")
    parser.add_argument("--check", metavar="STORE_BENCH",
                        help="load the folder with this store_bench binary and check it")
    args = parser.parse_args()

    today = dt.date.fromisoformat(args.today) if args.today else dt.date.fromtimestamp(time.time())
    os.makedirs(args.folder, exist_ok=True)
    if os.listdir(args.folder):
        sys.exit(f"{args.folder} is not empty")

    files = build(today, random.Random(20240601))
    total = 0
    for name in sorted(files):
        total += write(args.folder, name, files[name])
    total += write(args.folder, ".orvane-starter", "blank start\n")
    print(f"wrote {len(files) + 1} files, {total} bytes, ending {today.isoformat()}, "
          f"into {args.folder}", file=sys.stderr)

    if args.check:
        result = subprocess.run([args.check, "--check", args.folder])
        if result.returncode != 0:
            sys.exit("the folder does not load cleanly")


if __name__ == "__main__":
    main()
