#!/usr/bin/env python3
"""Writes a JSON array of about the given size in MB.

  generate_tasks.py MB          task-like objects of ten members, about 340
                                bytes each; every third description carries
                                escapes and non-ASCII text
  generate_tasks.py MB short    short objects {"id":N,"done":true,"tag":"xy"}
"""
import sys
import uuid

def short(target, out):
    out.write("[")
    written = 1
    i = 0
    while written < target:
        obj = '{"id":%d,"done":true,"tag":"xy"}' % i
        if i:
            out.write(",")
            written += 1
        out.write(obj)
        written += len(obj)
        i += 1
    out.write("]")

def main():
    target = int(float(sys.argv[1]) * 1_000_000)
    out = sys.stdout
    if sys.argv[2:] == ["short"]:
        short(target, out)
        return
    written = 1
    out.write("[")
    i = 0
    rnd = uuid.UUID(int=0x1234)
    statuses = ["open", "completed", "open", "in_review"]
    sizes = ["small", "medium", "large"]
    while written < target:
        task = uuid.UUID(int=(rnd.int * 6364136223846793005 + i) % (1 << 128))
        product = uuid.UUID(int=(i // 50) * 7919 + 17)
        if i % 3 == 0:
            desc = 'Rewrite step %d of the sign-up form.\\nKeep the \\"next\\" button \\u2192 caf\\u00e9 style.' % (i % 7)
        else:
            desc = "Add validation to the %s field and cover it with tests." % ["email", "name", "phone"][i % 3]
        obj = (
            '{"id":"%s","product_id":"%s","title":"Task %d: tidy the onboarding flow",'
            '"description":"%s","status":"%s","size":"%s","credits":%d,"assignee_id":null,'
            '"score":%s,"created_at":"2026-03-%02dT%02d:%02d:15Z"}'
        ) % (task, product, i, desc, statuses[i % 4], sizes[i % 3], 1 + i % 3,
             "4.5" if i % 2 else "3", 1 + i % 28, i % 24, i % 60)
        if i:
            out.write(",")
            written += 1
        out.write(obj)
        written += len(obj)
        i += 1
    out.write("]")

main()
