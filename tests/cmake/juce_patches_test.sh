#!/usr/bin/env bash
# A JUCE tree of the user's own is never built without the project's mends:
# configure stops, naming the mend, on a tree that lacks one, and gets past the
# check once the tree carries them all. The tree here holds only the files the
# check looks at, so configure stops soon after it either way.
#
#   juce_patches_test.sh SOURCE_DIR JUCE_DIR WORK_DIR
set -u

source_dir=${1:?usage: juce_patches_test.sh SOURCE_DIR JUCE_DIR WORK_DIR}
juce_dir=${2:?usage: juce_patches_test.sh SOURCE_DIR JUCE_DIR WORK_DIR}
work=${3:?usage: juce_patches_test.sh SOURCE_DIR JUCE_DIR WORK_DIR}

fail() { echo "FAIL: $*" >&2; exit 1; }

patches=("$source_dir"/cmake/juce-patches/*.patch)
[[ -f ${patches[0]} ]] || fail "no patches in $source_dir/cmake/juce-patches"

# Each mend carries the header fields of Debian's patch tagging (DEP-3) above its prose.
for patch in "${patches[@]}"; do
    header=$(sed '/^$/q' "$patch")
    for field in Description Author Forwarded Last-Update; do
        grep -q "^$field: ." <<< "$header" || fail "$(basename "$patch") has no $field field in its header"
    done
done

rm -rf "$work"
tree=$work/juce
mkdir -p "$tree/modules/juce_gui_extra" || fail "cannot create $tree"
touch "$tree/modules/juce_gui_extra/juce_gui_extra.h"

# The files the mends touch, as the fetched tree has them, then each mend taken out.
for patch in "${patches[@]}"; do
    for file in $(sed -n 's|^+++ b/\([^[:space:]]*\).*|\1|p' "$patch"); do
        mkdir -p "$tree/$(dirname "$file")"
        [[ -f $tree/$file ]] || cp "$juce_dir/$file" "$tree/$file" || fail "no $file in $juce_dir"
    done
done
for ((i = ${#patches[@]} - 1; i >= 0; --i)); do
    patch -d "$tree" -p1 -R -s -f --no-backup-if-mismatch -i "${patches[$i]}" || fail "cannot take out ${patches[$i]}"
done

# CMake wraps its messages at spaces: the log is read as one line.
configure() {
    cmake -S "$source_dir" -B "$work/build-$1" -G Ninja -DTOLVAR_BUILD_TESTS=OFF \
        -DTOLVAR_JUCE_DIR="$tree" > "$work/$1.log" 2>&1
    local status=$?
    tr -s ' \n' '  ' < "$work/$1.log" > "$work/$1.line"
    return $status
}

# Each mend in turn is the one missing, the others in place.
for missing in "${!patches[@]}"; do
    for i in "${!patches[@]}"; do
        [[ $i == "$missing" ]] && continue
        patch -d "$tree" -p1 -N -s -f --no-backup-if-mismatch -i "${patches[$i]}" > /dev/null || fail "cannot apply ${patches[$i]}"
    done
    name=$(basename "${patches[$missing]}")
    configure "without-$missing" && fail "configure went ahead without $name"
    { grep -q "lacks the mend" "$work/without-$missing.line" && grep -q "$name" "$work/without-$missing.line"; } \
        || { cat "$work/without-$missing.log"; fail "configure did not name $name"; }
    [[ -e $work/build-without-$missing/juce ]] && fail "JUCE was added without $name"
    # Last first: a later mend may stand on an earlier one's lines in the same file.
    for ((i = ${#patches[@]} - 1; i >= 0; --i)); do
        [[ $i == "$missing" ]] && continue
        patch -d "$tree" -p1 -R -s -f --no-backup-if-mismatch -i "${patches[$i]}" > /dev/null || fail "cannot take out ${patches[$i]}"
    done
done

# With every mend the check passes; configure then stops only because this tree is no JUCE.
for patch in "${patches[@]}"; do
    patch -d "$tree" -p1 -N -s -f --no-backup-if-mismatch -i "$patch" > /dev/null || fail "cannot apply $patch"
done
configure complete
grep -q "lacks the mend" "$work/complete.line" && { cat "$work/complete.log"; fail "a tree with every mend was refused"; }
grep -q "juce" "$work/complete.log" || { cat "$work/complete.log"; fail "configure did not reach JUCE's tree"; }
echo "every mend is required, and a tree with all of them passes"
