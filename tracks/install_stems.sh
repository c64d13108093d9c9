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
# Written last, once demucs starts: ZI KARVELO counts the environment as installed only
# with this file in it.
mark="$env/karvelo-installed"

say "ZI KARVELO - stems install"
say "Environment: $env"

base="$(command -v python3)" || fail "python3 was not found. Install Python 3 with its venv module (on Debian or Ubuntu: sudo apt install python3 python3-venv), then run this script again."
"$base" -c 'import sys; sys.exit(0 if sys.version_info >= (3, 8) else 1)' \
    || fail "$base is older than Python 3.8, which demucs needs. Install a newer Python 3, then run this script again."
say "1/3  Python: $base"

removeEnv() { "$base" -c 'import shutil, sys; shutil.rmtree(sys.argv[1], ignore_errors=True)' "$env"; }

created=0
pid=""

# Removes an environment this run created, so that ZI KARVELO never takes a half-made
# one for an installed one.
undo()
{
    if [ "$created" = 1 ]; then
        removeEnv
    elif [ -e "$py" ] && step "$py" -m demucs --help > /dev/null 2>&1; then
        # An earlier environment that still works stays installed.
        printf 'demucs\n' > "$mark"
    fi
}

# Closing the terminal (HUP), Ctrl+C (INT) or a kill (TERM): the running step is stopped
# and what this run made is removed before the script ends.
interrupted()
{
    trap '' HUP INT TERM
    if [ -n "$pid" ]; then
        kill -TERM "$pid" 2> /dev/null
        wait "$pid" 2> /dev/null
    fi
    undo
    say ""
    if [ "$created" = 1 ]; then
        say "STEMS NOT INSTALLED: the install was interrupted; the environment it had begun was removed. Run this script again."
    else
        say "STEMS NOT INSTALLED: the install was interrupted. Run this script again."
    fi
    exit 1
}
trap interrupted HUP INT TERM

# Runs one step in the background and waits for it, so that a signal is acted on at once
# rather than when the step ends.
step()
{
    "$@" &
    pid=$!
    wait "$pid"
    local code=$?
    pid=""
    return $code
}

if [ -e "$env" ] && [ ! -e "$mark" ]; then
    # No mark: an environment from an install that never finished (or from an older
    # installer, which wrote none). One in which demucs starts is kept and updated; any
    # other is made afresh.
    if [ -e "$py" ] && step "$py" -m demucs --help > /dev/null 2>&1; then
        say "2/3  The environment exists: it is updated."
    else
        say "2/3  The environment was never finished: it is made afresh."
        removeEnv
        [ -e "$env" ] && fail "the unfinished environment $env could not be removed."
    fi
elif [ -e "$env" ]; then
    say "2/3  The environment exists: it is updated."
fi

if [ ! -e "$env" ]; then
    created=1
    step "$base" -m venv "$env" \
        || { undo; fail "python3 could not create the environment (on Debian or Ubuntu: sudo apt install python3-venv). Nothing was installed."; }
    [ -e "$py" ] || { undo; fail "python3 created no interpreter in $env. Nothing was installed."; }
    say "2/3  Environment created."
fi

# From here until demucs starts, the environment is not known to work.
if [ -e "$mark" ]; then
    "$base" -c 'import os, sys; os.remove(sys.argv[1])' "$mark" || fail "$mark could not be removed."
fi

say "3/3  Installing demucs with pip (this takes a while)..."
# The model runs on the processor: PyTorch's processor-only build is a fraction of the
# default download.
if ! step "$py" -m pip install --upgrade torch torchaudio --index-url https://download.pytorch.org/whl/cpu; then
    undo
    fail "pip could not install PyTorch (see its messages above; is the computer online?)."
fi
if ! step "$py" -m pip install --upgrade demucs soundfile; then
    undo
    fail "pip could not install demucs (see its messages above; is the computer online?)."
fi
if ! step "$py" -m demucs --help > /dev/null 2>&1; then
    undo
    fail "demucs was installed but does not start."
fi
printf 'demucs\n' > "$mark" || { undo; fail "$mark could not be written."; }

trap - HUP INT TERM
say ""
say "STEMS INSTALLED in $env"
say "ZI KARVELO uses them at once: ask for stems on a deck or in the library."
exit 0
