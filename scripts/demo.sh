#!/usr/bin/env bash
# Builds the project into ./.venv, writes a demo deck into ./demo and runs
# `zandrel to-img` there (default settings: every slide, keyword crop_region).
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
DEMO="$ROOT/demo"
mkdir -p "$DEMO"
"$VENV/bin/python" "$ROOT/scripts/make_demo_deck.py" "$DEMO/demo.pptx" >/dev/null
cd "$DEMO"
"$VENV/bin/zandrel" to-img "$@" </dev/null
echo
echo "Cut images: $DEMO/img/   Preview: $DEMO/img_previous.md"
