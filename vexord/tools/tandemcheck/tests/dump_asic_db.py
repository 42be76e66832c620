#!/usr/bin/python3
"""Dumps one database of the switch's Redis as the comparison tool reads it:
a JSON object of key -> {"type": ..., "value": ...}, hashes as objects.

    dump_asic_db.py [--db ASIC_DB] [--config FILE] OUT

The database is found through the database layout file (--config, else
$VOBS_DB_CONFIG, else the system's default)."""

import argparse
import json
import os
import sys

import redis

DEFAULT_CONFIG = "/var/run/redis/zuvex-db/database_config.json"


def connect(config_path, db_name):
    with open(config_path) as f:
        layout = json.load(f)
    db = layout["DATABASES"][db_name]
    inst = layout["INSTANCES"][db["instance"]]
    if inst.get("unix_socket_path"):
        return redis.Redis(unix_socket_path=inst["unix_socket_path"], db=db["id"], decode_responses=True)
    return redis.Redis(host=inst["hostname"], port=inst["port"], db=db["id"], decode_responses=True)


def read_key(r, key):
    kind = r.type(key)
    if kind == "hash":
        return kind, r.hgetall(key)
    if kind == "string":
        return kind, r.get(key)
    if kind == "list":
        return kind, r.lrange(key, 0, -1)
    if kind == "set":
        return kind, sorted(r.smembers(key))
    if kind == "zset":
        return kind, [[m, s] for m, s in r.zrange(key, 0, -1, withscores=True)]
    return None, None  # gone meanwhile, or a type the dump has no form for


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--db", default="ASIC_DB")
    p.add_argument("--config", default=os.environ.get("VOBS_DB_CONFIG") or DEFAULT_CONFIG)
    p.add_argument("out")
    args = p.parse_args()

    r = connect(args.config, args.db)
    doc = {}
    for key in r.scan_iter(count=1000):
        kind, value = read_key(r, key)
        if kind is not None:
            doc[key] = {"type": kind, "value": value}

    tmp = args.out + ".tmp"
    with open(tmp, "w") as f:
        json.dump(doc, f, indent=1, sort_keys=True)
    os.replace(tmp, args.out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
