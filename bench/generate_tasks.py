#!/usr/bin/env python3
"""Writes a JSON array of about the given size in MB.

  generate_tasks.py MB          task-like objects of ten members, about 340
                                bytes each; every third description carries
                                escapes and non-ASCII text
  generate_tasks.py MB short    short objects {"id":N,"done":true,"tag":"xy"}
"""
import sys
import uuid

RND = uuid.UUID(int=0x1234)
STATUSES = ["open", "completed", "open", "in_review"]
SIZES = ["small", "medium", "large"]

def task(i):
    task_id = uuid.UUID(int=(RND.int * 6364136223846793005 + i) % (1 << 128))
    product = uuid.UUID(int=(i // 50) * 7919 + 17)
    if i % 3 == 0:
        desc = 'Rewrite step %d of the sign-up form.\\nKeep the \\"next\\" button \\u2192 caf\\u00e9 style.' % (i % 7)
    else:
        desc = "Add validation to the %s field and cover it with tests." % ["email", "name", "phone"][i % 3]
    return (
        '{"id":"%s","product_id":"%s","title":"Task %d: tidy the onboarding flow",'
        '"description":"%s","status":"%s","size":"%s","credits":%d,"assignee_id":null,'
        '"score":%s,"created_at":"2026-03-%02dT%02d:%02d:15Z"}'
    ) % (task_id, product, i, desc, STATUSES[i % 4], SIZES[i % 3], 1 + i % 3,
         "4.5" if i % 2 else "3", 1 + i % 28, i % 24, i % 60)

def short(i):
    return '{"id":%d,"done":true,"tag":"xy"}' % i

def main():
    target = int(float(sys.argv[1]) * 1_000_000)
    make = short if sys.argv[2:] == ["short"] else task
    out = sys.stdout
    out.write("[")
    written = 1
    i = 0
    while written < target:
        obj = make(i)
        if i:
            out.write(",")
            written += 1
        out.write(obj)
        written += len(obj)
        i += 1
    out.write("]")

main()
