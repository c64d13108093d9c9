#!/usr/bin/env bash
# ZI KARVELO: the one-time install of stem separation.
#
# Creates the Python environment "stems-env" next to this script (ZI KARVELO puts the
# script in its data folder, where it looks for that environment) with Python's own venv
# module, and installs the demucs separation model into it with pip. Run it again to
# repair or update an environment. It needs python3 (3.8 or later) with its venv module
# and an Internet connection (about 1 GB is downloaded); it asks for no password.
#
# Only bash built-ins and python3 are used, so a bare PATH is enough.

set -u

say() { printf '%s\n' "$*"; }
fail()
{
    say ""
    say "STEMS NOT INSTALLED: $*"
    exit 1
}

script="${BASH_SOURCE[0]}"
case "$script" in
    */*) here="${script%/*}" ;;
    *) here="." ;;
esac
here="$(cd "$here" && pwd)" || fail "the folder of this script cannot be opened."
env="$here/stems-env"
py="$env/bin/python3"

say "ZI KARVELO - stems install"
say "Environment: $env"

base="$(command -v python3)" || fail "python3 was not found. Install Python 3 with its venv module (on Debian or Ubuntu: sudo apt install python3 python3-venv), then run this script again."
"$base" -c 'import sys; sys.exit(0 if sys.version_info >= (3, 8) else 1)' \
    || fail "$base is older than Python 3.8, which demucs needs. Install a newer Python 3, then run this script again."
say "1/3  Python: $base"

created=0
if [ -e "$py" ]; then
    say "2/3  The environment exists: it is updated."
else
    "$base" -m venv "$env" \
        || fail "python3 could not create the environment (on Debian or Ubuntu: sudo apt install python3-venv). Nothing was installed."
    [ -e "$py" ] || fail "python3 created no interpreter in $env. Nothing was installed."
    created=1
    say "2/3  Environment created."
fi

# Removes an environment this run created, so that ZI KARVELO never takes a half-made
# one for an installed one.
undo()
{
    if [ "$created" = 1 ]; then
        "$base" -c 'import shutil, sys; shutil.rmtree(sys.argv[1], ignore_errors=True)' "$env"
    fi
}

say "3/3  Installing demucs with pip (this takes a while)..."
# The model runs on the processor: PyTorch's processor-only build is a fraction of the
# default download.
if ! "$py" -m pip install --upgrade torch torchaudio --index-url https://download.pytorch.org/whl/cpu; then
    undo
    fail "pip could not install PyTorch (see its messages above; is the computer online?)."
fi
if ! "$py" -m pip install --upgrade demucs soundfile; then
    undo
    fail "pip could not install demucs (see its messages above; is the computer online?)."
fi
if ! "$py" -m demucs --help > /dev/null 2>&1; then
    undo
    fail "demucs was installed but does not start."
fi

say ""
say "STEMS INSTALLED in $env"
say "ZI KARVELO uses them at once: ask for stems on a deck or in the library."
exit 0
