#!/usr/bin/env bash
# The main job on a fresh Debian 12 machine: installs the packages, builds the
# program, takes a set of photographs, creates a project from them on the
# command line and runs step 1 (initial processing) on it, then tells where the
# results are and how the run ended.
#
#   bash scripts/run-main-job.sh [image-folder]
#
# Images: the folder given; else the lund photographs of ../shared/data (or
# $VELKAD_SHARED_DATA) when present; else a synthetic block of 20 aerial images
# rendered by build/tools/velkad-synth/velkad-synth.
# Output: build/main-job/ (the project file, its results folder and the logs).
# Exit status: that of the step-1 run (0 success, 1 failure, 2 cancelled).
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

bash scripts/install-deps.sh || { echo "main job: installing the packages failed" >&2; exit 1; }
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || exit 1
jobs="${VELKAD_BUILD_JOBS:-$(nproc)}"
ninja -C build -j"$jobs" velkad velkad-synth || { echo "main job: the build failed" >&2; exit 1; }

work="$root/build/main-job"
mkdir -p "$work"
shared="${VELKAD_SHARED_DATA:-$root/../shared/data}"
if [ $# -ge 1 ]; then
  images="$(cd "$1" && pwd)" || { echo "main job: no folder $1" >&2; exit 1; }
  source_text="the photographs in $images"
elif [ -d "$shared/lund" ]; then
  images="$(cd "$shared/lund" && pwd)"
  source_text="the lund photographs ($images)"
else
  images="$work/synthetic-images"
  rm -rf "$images"
  build/tools/velkad-synth/velkad-synth "$images" || { echo "main job: rendering the images failed" >&2; exit 1; }
  source_text="a synthetic block rendered by velkad-synth ($images)"
fi

# A fresh project each run; only this script's own project folder is removed.
project_dir="$work/project"
rm -rf "$project_dir"
project="$project_dir/main-job.zrd"
velkad="$root/build/src/velkad/velkad"
unset DISPLAY

echo "main job: creating the project from $source_text"
"$velkad" --cmdline --new --image-dir "$images" "$project" >"$work/create.log" 2>&1
create_status=$?
if [ $create_status -ne 0 ]; then
  tail -n 20 "$work/create.log"
  echo "main job: creating the project failed (exit code $create_status); log: $work/create.log"
  exit $create_status
fi

echo "main job: running step 1 (initial processing); log: $work/step1.log"
start=$(date +%s)
"$velkad" --cmdline --initial "$project" >"$work/step1.log" 2>&1
status=$?
seconds=$(( $(date +%s) - start ))

echo
echo "main job: step 1 ended after ${seconds}s with exit code $status"
echo "  project file:    $project"
echo "  results folder:  $project_dir/main-job/"
echo "  processing log:  $work/step1.log (and the project's own log in its results folder)"
if [ $status -ne 0 ]; then
  echo "  step 1 did not complete. Its recorded errors:"
  grep -E "\]\[Error\]: " "$work/step1.log" | sed -e 's/^.*\]\[Error\]: /    /' | tail -n 8
  if grep -q "Camera calibration is not available in this build." "$work/step1.log"; then
    echo "  Step 1 currently stops at camera calibration, which is not built yet: keypoints, image"
    echo "  pairs, matches and tie-point tracks are computed and stored in the results folder, but no"
    echo "  camera is calibrated."
  fi
fi
exit $status
