#!/usr/bin/env bash
# Installs a built tree into a temporary prefix and uses it as a new user would, with only
# pkg-config or CMake: every installed header compiles alone, the C and C++ examples build and
# read the sample, the Python module imports and reads it, vellacore-batch reads it, a client
# builds with find_package, no installed text file names the build or source tree, and a
# two-page PAGE XML output validates against the schema.
#   scripts/check-install.sh [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
# The schemas lie beside the clone (../shared), or in the folder VELLACORE_SCHEMAS names.
schemas=${VELLACORE_SCHEMAS:-$here/../shared/schemas}
[[ -f "$schemas/pagecontent-2019-07-15.xsd" ]] || schemas=/work/shared/schemas
sample=$here/testdata/sample.png
python=/usr/bin/python3

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix
fail() { echo "check-install: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
pcdir=$(dirname "$(find "$prefix" -name vellacore.pc | head -1)")
libdir=$(dirname "$pcdir")
export PKG_CONFIG_PATH=$pcdir
cflags=$(pkg-config --cflags vellacore)
libs="$(pkg-config --libs vellacore) -Wl,-rpath,$libdir"

# No installed file, text or binary, names the trees it was built from.
if grep -rl -e "$here/" -e "$build" "$prefix" >/dev/null; then
  fail "build paths in installed files: $(grep -rl -e "$here/" -e "$build" "$prefix" | tr '\n' ' ')"
fi

# The shared library exports the interface only: the C functions and the public C++ classes.
exported=$(nm -D --defined-only -C "$libdir/libvellacore.so" | awk '{ $1 = ""; $2 = ""; print substr($0, 3) }' |
  sed -E 's/^(typeinfo name for|typeinfo for|vtable for) //; s/[(<\[].*//' |
  grep -vE '^(vc_[a-z_]+|vellacore::(VellBaseAPI|PageIterator|LTRResultIterator|ResultIterator|MutableIterator|SymbolChoiceIterator|VellResultRenderer|OutputClaims)(::.*)?|vellacore::(CreateRenderer|RendererExtensions))$' || true)
[[ -z "$exported" ]] || fail "internal symbols exported: $(echo "$exported" | head -5 | tr '\n' ';')"

# Every header compiles alone (capi.h also as C).
for header in "$prefix"/include/vellacore/*.h; do
  name=vellacore/$(basename "$header")
  echo "#include <$name>" | c++ -std=c++17 -Wall -Wextra -Werror -fsyntax-only $cflags -x c++ - ||
    fail "$name does not compile alone"
done
echo "#include <vellacore/capi.h>" | cc -std=c99 -Wall -Wextra -Werror -fsyntax-only $cflags -x c - ||
  fail "vellacore/capi.h does not compile as C"

# A manual page for the program and for every training tool installed.
for program in "$prefix"/bin/*; do
  [[ -f "$prefix/share/man/man1/$(basename "$program").1" ]] || fail "no manual page for $(basename "$program")"
done
if command -v groff >/dev/null; then
  for page in "$prefix"/share/man/man1/*.1; do
    warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
    [[ -z "$warnings" ]] || fail "$(basename "$page"): $warnings"
  done
fi

# One version everywhere: the project version in CMakeLists.txt is what the program, the library
# (through the Python module), pkg-config, the CMake package, the SONAME and the manual pages say.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[[ -n "$version" ]] || fail "no project version in $build/CMakeCache.txt"
[[ "$("$prefix/bin/vellacore" --version 2>/dev/null | head -1)" == "vellacore $version" ]] ||
  fail "vellacore --version does not say $version"
[[ "$(pkg-config --modversion vellacore)" == "$version" ]] || fail "vellacore.pc does not say $version"
grep -q "PACKAGE_VERSION \"$version\"" "$(find "$prefix" -name vellacoreConfigVersion.cmake | head -1)" ||
  fail "vellacoreConfigVersion.cmake does not say $version"
[[ -e "$libdir/libvellacore.so.${version%.*}" ]] || fail "no libvellacore.so.${version%.*}"
for page in "$prefix"/share/man/man1/*.1; do
  grep -q "^\.TH .*\"vellacore $version\"" "$page" || fail "$(basename "$page") does not say $version"
done
pyversion=$(PYTHONPATH=$(dirname "$(dirname "$(find "$prefix" -path '*/vellacore/__init__.py' | head -1)")") \
  "$python" -c 'import vellacore; print(vellacore.version())')
[[ "$pyversion" == "$version" ]] || fail "the Python module says $pyversion, not $version"

# The command line gives the reference text.
expected=$("$prefix/bin/vellacore" "$sample" stdout 2>/dev/null)
[[ -n "$expected" ]] || fail "the installed program reads nothing from the sample"

examples=$prefix/share/doc/vellacore/examples
cc -std=c99 -Wall -Werror "$examples/ocr_c.c" $cflags $libs -o "$tmp/ocr_c"
[[ "$("$tmp/ocr_c" "$sample" 2>/dev/null)" == "$expected" ]] || fail "C example output differs"
c++ -std=c++17 -Wall -Werror "$examples/ocr_cpp.cpp" $cflags $libs -o "$tmp/ocr_cpp"
"$tmp/ocr_cpp" "$sample" 2>/dev/null >"$tmp/cpp.out"
[[ "$(head -n "$(printf '%s\n' "$expected" | wc -l)" "$tmp/cpp.out")" == "$expected" ]] ||
  fail "C++ example text differs"
grep -q "$(printf '\t')" "$tmp/cpp.out" || fail "C++ example printed no words"

# Python: the module finds the library relative to itself.
pydir=$(dirname "$(find "$prefix" -path '*/vellacore/__init__.py' | head -1)")
got=$(cd "$tmp" && PYTHONPATH=$(dirname "$pydir") "$python" -c '
import sys, vellacore
print(vellacore.image_to_text(sys.argv[1]), end="")' "$sample" 2>/dev/null)
[[ "$got" == "$expected" ]] || fail "Python module output differs"

# The batch command runs from the installed tree (one local worker) and reads the same text.
mkdir "$tmp/batch-in" && cp "$sample" "$tmp/batch-in/sample.png"
(cd "$tmp" && "$prefix/bin/vellacore-batch" batch-in -o batch-out --workers 1 --no-progress \
  2>"$tmp/batch.log") || fail "vellacore-batch failed: $(cat "$tmp/batch.log")"
[[ "$(cat "$tmp/batch-out/sample.txt")" == "$expected" ]] || fail "vellacore-batch output differs"

# find_package.
cmake -S "$examples" -B "$tmp/cmake-client" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_BUILD_RPATH="$libdir" >/dev/null
cmake --build "$tmp/cmake-client" >/dev/null
[[ "$("$tmp/cmake-client/ocr_c" "$sample" 2>/dev/null)" == "$expected" ]] ||
  fail "find_package client output differs"

# Two pages of PAGE XML: one valid file per page.
convert "$sample" "$sample" "$tmp/two.tif"
"$prefix/bin/vellacore" "$tmp/two.tif" "$tmp/two" -c velledit_create_page_xml=1 2>/dev/null
for page in 1 2; do
  file=$tmp/two.$page.page.xml
  [[ -f "$file" ]] || fail "no $file"
  xmllint --noout --schema "$schemas/pagecontent-2019-07-15.xsd" "$file" 2>"$tmp/xmllint.log" ||
    fail "page $page does not validate: $(cat "$tmp/xmllint.log")"
done

echo "check-install: all checks passed"
