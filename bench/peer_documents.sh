#!/usr/bin/env bash
# The peers' pipeline for document text: each file's text extracted by the usual tool and
# grepped, two files at a time, printing the files that hold KEYWORD (any case).
#   bench/peer_documents.sh DIR KEYWORD
set -uo pipefail
DIR=$1
KEY=$2
find "$DIR" -name '*.pdf' -print0 |
  xargs -0 -P2 -n1 sh -c 'pdftotext -q "$1" - | grep -qi -- "$0" && echo "$1"' "$KEY"
find "$DIR" -name '*.docx' -print0 |
  xargs -0 -P2 -n1 sh -c 'unzip -p "$1" word/document.xml | grep -qi -- "$0" && echo "$1"' "$KEY"
find "$DIR" -name '*.odt' -print0 |
  xargs -0 -P2 -n1 sh -c 'unzip -p "$1" content.xml | grep -qi -- "$0" && echo "$1"' "$KEY"
exit 0
