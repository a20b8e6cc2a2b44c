"""Behaviour switches shared by the stand-in model packages (see README.md)."""

import json
import os
import threading
import time

_log_lock = threading.Lock()


def failing(step):
    return step in {part.strip() for part in os.environ.get("VANTU_STANDIN_FAIL", "").split(",")}


def pause(variable):
    seconds = float(os.environ.get(variable, "0") or 0)
    if seconds > 0:
        time.sleep(seconds)


def record(event, **fields):
    path = os.environ.get("VANTU_STANDIN_LOG")
    if not path:
        return
    with _log_lock, open(path, "a", encoding="utf-8") as log:
        log.write(json.dumps({"event": event, **fields}) + "\n")


def transcript(seconds):
    return os.environ.get("VANTU_STANDIN_TEXT") or f"stand-in transcript of {seconds:.1f} seconds"
