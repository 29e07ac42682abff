#!/usr/bin/env bash
# Seeds: one message of each command, as the page sends them.
set -euo pipefail
out=$1
i=0
while IFS= read -r line; do
  printf '%s' "$line" > "$out/seed$((i++))"
done <<'JSON'
{"type":"command","id":1,"cmd":"getInfo","params":{}}
{"type":"command","id":2,"cmd":"getFreeSpace","params":{"dir":"C:\\Korvan"}}
{"type":"command","id":3,"cmd":"install","params":{"dir":"","wantsSound":true}}
{"type":"command","id":4,"cmd":"dragWindowBy","params":{"dx":2.9,"dy":-3}}
{"type":"command","id":5,"cmd":"launch","params":{}}
{"type":"command","id":6,"cmd":"close"}
{"type":"response","id":1,"result":{}}
JSON
