#!/usr/bin/env python3
"""Checks Mendrix run reports against the report schema (docs/report.schema.json).

usage: check-report.py SCHEMA REPORT...

Prints every violation with the file and the place in it; exits 0 when every report is valid,
1 when one is not, 2 when the schema itself is unusable.
"""
import json
import sys

import jsonschema


def main(arguments):
    if len(arguments) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    try:
        with open(arguments[0], encoding="ascii") as schema_file:
            schema = json.load(schema_file)
        validator_class = jsonschema.validators.validator_for(schema)
        validator_class.check_schema(schema)
    except (OSError, ValueError, jsonschema.SchemaError) as error:
        print(f"{arguments[0]}: unusable schema: {error}", file=sys.stderr)
        return 2
    validator = validator_class(schema)
    failed = False
    for path in arguments[1:]:
        try:
            # A report is ASCII throughout: any other byte is a fault of the writer.
            with open(path, encoding="ascii") as report_file:
                report = json.load(report_file)
        except (OSError, ValueError) as error:
            print(f"{path}: not a readable JSON document: {error}", file=sys.stderr)
            failed = True
            continue
        for error in sorted(validator.iter_errors(report), key=lambda e: list(e.absolute_path)):
            place = "/".join(str(part) for part in error.absolute_path) or "(document)"
            print(f"{path}: {place}: {error.message}", file=sys.stderr)
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
