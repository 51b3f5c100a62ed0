#!/usr/bin/env python3
"""Splits a callgrind profile of one run into where its instructions went:

    total      the whole process, from the dynamic loader to exit
    startup    outside main: loading and relocating, library constructors, exit
    driver     inside the calls main's code makes into the driver library
    utility    the rest of main: the program's own code and the C library
               work it asks for (formatting and writing its output)
    own        of that, instructions in the executable itself

Usage: callgrind_split.py PROFILE EXECUTABLE DRIVER_LIBRARY
Prints `name value` lines.

The profile is callgrind's raw format: `ob=`/`fn=` name the function whose
costs follow; `cob=`/`cfn=` and `calls=` introduce a call whose next cost
line is the callee's inclusive cost. Names may be compressed to `(id)`."""

import os
import sys


def split(profile, executable, driver):
    names = {}  # (kind, id) -> name, kind being "ob" or "fn"

    def name_of(kind, value):
        value = value.strip()
        if value.startswith("("):
            ident, _, rest = value.partition(")")
            ident = ident + ")"
            if rest.strip():
                names[(kind, ident)] = rest.strip()
            return names.get((kind, ident), ident)
        return value

    total = None
    self_cost = {}  # (object, function) -> Ir
    edges = []  # (caller object, caller function, callee object, callee function, inclusive Ir)
    obj = fn = None
    callee_obj = callee_fn = None
    in_call = False
    with open(profile) as lines:
        for line in lines:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            head, _, value = line.partition("=")
            if line[0].isdigit() or line[0] in "+-*":
                fields = line.split()
                cost = int(fields[1]) if len(fields) > 1 else 0
                if in_call:
                    edges.append((obj, fn, callee_obj or obj, callee_fn, cost))
                    in_call = False
                    callee_obj = None
                else:
                    self_cost[(obj, fn)] = self_cost.get((obj, fn), 0) + cost
            elif head == "ob":
                obj = os.path.realpath(name_of("ob", value))
            elif head == "fn":
                fn = name_of("fn", value)
            elif head == "cob":
                callee_obj = os.path.realpath(name_of("ob", value))
            elif head == "cfn":
                callee_fn = name_of("fn", value)
            elif head == "calls":
                in_call = True
            elif head in ("fl", "fi", "fe", "cfi", "cfl"):
                continue
            elif line.startswith("totals:") or line.startswith("summary:"):
                total = int(line.split()[1])

    executable = os.path.realpath(executable)
    driver = os.path.realpath(driver)
    main_self = self_cost.get((executable, "main"), 0)
    main_calls = sum(cost for caller_obj, caller, _, _, cost in edges
                     if caller_obj == executable and caller == "main")
    # Every call from the executable's code into the driver library; the
    # executable's functions nest (main calls run_update calls ...), but only
    # an edge that crosses into the library is counted, so none twice.
    driver_calls = sum(cost for caller_obj, _, callee_obj, _, cost in edges
                       if caller_obj == executable and callee_obj == driver)
    own = sum(cost for (object_name, _), cost in self_cost.items() if object_name == executable)
    inside_main = main_self + main_calls
    if total is None:
        total = sum(self_cost.values())
    return {
        "total": total,
        "startup": total - inside_main,
        "driver": driver_calls,
        "utility": inside_main - driver_calls,
        "own": own,
    }


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    for key, value in split(*sys.argv[1:]).items():
        print(key, value)
