"""Times python3-sqlglot on statements written one JSON string per line.

Each statement is parsed as MySQL and written in the Oracle dialect, the
closest dialect sqlglot offers to DM. Prints "statements cpu-seconds failures".
"""
import json
import sys
import time

import sqlglot


def main():
    with open(sys.argv[1], encoding="utf-8", errors="surrogateescape") as f:
        stmts = [json.loads(line) for line in f if line.strip()]
    failures = 0
    start = time.process_time()
    for s in stmts:
        try:
            sqlglot.transpile(s, read="mysql", write="oracle")
        except Exception:  # a statement the peer cannot read still counts as processed
            failures += 1
    secs = time.process_time() - start
    print(len(stmts), secs, failures)


if __name__ == "__main__":
    main()
