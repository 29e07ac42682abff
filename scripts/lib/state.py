#!/usr/bin/env python3
"""Questions about the installer window, asked of the probe's JSON.

  state.py FILE 'EXPRESSION'   prints the expression's value
  state.py FILE --check 'EXPRESSION' 'WHAT'
                               exits 1 (and shows the window) when it is false
  state.py --ids               prints the control ids as shell assignments

Names available to expressions: s (the whole state), ctl(id), status, log,
log_lines, box, texts (every control text in creation order), controls,
centred() (the window sits in the middle of the screen), and the control ids
IDC_SOUND .. IDC_RATE.
"""
import json
import sys

# The classic window's control ids, as tools/Installer/classic_layout.h
# numbers them.
CONTROL_IDS = {"IDC_SOUND": 100, "IDC_DIR": 101, "IDC_BROWSE": 102,
               "IDC_INSTALL": 103, "IDC_PROGRESS": 104, "IDC_LOG": 105,
               "IDC_PAUSE": 106, "IDC_RATE": 107}


def names(s):
    controls = s.get("controls", [])
    by_id = {c["id"]: c for c in controls if c["id"]}
    status = ""
    for i, c in enumerate(controls):
        # The status line is the label right after the progress bar.
        if c["class"] == "msctls_progress32" and i + 1 < len(controls):
            status = controls[i + 1]["text"]
    log = by_id.get(CONTROL_IDS["IDC_LOG"], {}).get("text", "")
    def centred():
        # Halves truncate toward zero, as the installer computes them.
        w, scr = s["window"], s["screen"]
        return (w["x"] == int((scr["w"] - w["w"]) / 2) and w["y"] == int((scr["h"] - w["h"]) / 2))

    return {
        "s": s,
        "centred": centred,
        "controls": controls,
        "ctl": lambda i: by_id.get(i),
        "status": status,
        "log": log,
        "log_lines": [l for l in log.split("\r\n") if l],
        "box": s.get("box"),
        "texts": [c["text"] for c in controls],
        **CONTROL_IDS,
    }


def summary(s):
    if not s.get("found"):
        return "  (no installer window)"
    n = names(s)
    out = [f"  window {s['window']} client {s['client']} visible {s['visible']}",
           f"  status {n['status']!r}"]
    for c in s["controls"]:
        out.append(f"  {c['class']:<18} {c['id']:>4} {c['text'][:60]!r} enabled={c['enabled']}"
                   + (f" check={c['check']}" if "check" in c else "")
                   + (f" pos={c['pos']}" if "pos" in c else ""))
    out.append(f"  log lines {n['log_lines'][-5:]}")
    out.append(f"  box {s.get('box')}")
    return "\n".join(out)


def main():
    if sys.argv[1] == "--ids":
        for name, value in CONTROL_IDS.items():
            print(f"{name}={value}")
        return
    try:
        with open(sys.argv[1], encoding="utf-8") as f:
            s = json.load(f)
    except (OSError, ValueError):
        s = {"found": False}
    if sys.argv[2] == "--check":
        try:
            ok = eval("(" + sys.argv[3] + ")", names(s))
        except Exception as e:  # a missing control reads as a failed check
            ok = False
            print(f"  ({type(e).__name__}: {e})", file=sys.stderr)
        if not ok:
            print(f"FAILED: {sys.argv[4]}\n  expected: {sys.argv[3]}\n{summary(s)}", file=sys.stderr)
            sys.exit(1)
        return
    value = eval("(" + sys.argv[2] + ")", names(s))
    print(value if not isinstance(value, bool) else str(value).lower())


if __name__ == "__main__":
    main()
