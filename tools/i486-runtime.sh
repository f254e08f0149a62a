#!/usr/bin/env bash
# Builds, for the 486, the few pieces of the compiler's runtime that Mendrix.exe (i686) links and
# that Debian ships built for the Pentium Pro (CMOV, FCOMI): the C++ exception and type-information
# support, the DWARF unwinder, the start-up code of the C runtime. They are compiled from the very
# sources Debian built them from (the gcc and mingw-w64 source packages that the installed
# cross-compiler names), with the same options and -march=i486, and put into copies of the
# installed archives in place of the members of the same name. The program links against those
# copies through the compiler's -B option (see cmake/I686Runtime.cmake).
#
#   tools/i486-runtime.sh OUT_DIR SOURCES_DIR
#
# SOURCES_DIR keeps the downloaded source packages and the files taken from them, so that a new
# build folder does not fetch them again; OUT_DIR receives crt2.o, msvcrt-vscprintf.o and the
# archives.
#
# Compiled for the compiler's own default processor (RUNTIME_MARCH=pentiumpro RUNTIME_MTUNE=generic),
# every rebuilt member has the instructions of Debian's member, one for one: the options below are
# the ones those were built with.
set -euo pipefail

out=$1
sources=$2
march=${RUNTIME_MARCH:-i486}
tune=${RUNTIME_MTUNE:-i486}
target=i686-w64-mingw32
cc=$target-gcc-win32
cxx=$target-g++-win32

package_field() { dpkg-query -W -f="\${$2}" "$1" 2>/dev/null; }

# The source packages the installed cross-compiler and its C runtime were built from.
gcc_source=$(package_field gcc-mingw-w64-base Built-Using | sed -n 's/^\(gcc-[0-9]*\) (= \(.*\))$/\1=\2/p')
mingw_source="mingw-w64=$(package_field mingw-w64-i686-dev Version)"
if [ -z "$gcc_source" ] || [ "$mingw_source" = "mingw-w64=" ]; then
  echo "i486-runtime: gcc-mingw-w64-base and mingw-w64-i686-dev must be installed (tools/install-deps.sh)" >&2
  exit 1
fi
gcc_tree=$sources/${gcc_source/=/_}
mingw_tree=$sources/${mingw_source/=/_}

# apt-get source with a private list of Debian's source index, from the archive and release this
# machine installs its packages from (tools/debian-archive.sh), so that a machine that reaches
# only its own mirror takes the sources from there too: nothing of the machine's own apt
# configuration is changed, and the index's signature vouches for every file fetched.
fetch_sources() {
  local apt=$sources/apt archive
  archive=$("$(dirname "$0")/debian-archive.sh") || {
    echo "i486-runtime: the source packages $gcc_source and $mingw_source cannot be fetched; put them into" \
      "$sources/downloads, or give the apt configuration the archive the machine installs from" >&2
    exit 1
  }
  mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$sources/downloads"
  echo "deb-src $archive main" >"$apt/sources.list"
  local options=(-q -o "Dir::Etc::SourceList=$apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
    -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache" -o Debug::NoLocking=1
    -o APT::Sandbox::User="$(id -un)")
  apt-get "${options[@]}" update >/dev/null
  (cd "$sources/downloads" && apt-get "${options[@]}" source --download-only "$gcc_source" "$mingw_source" >/dev/null)
}

# The parts of each source tree that the rebuilt members need; a tree taken with other parts is
# taken again.
gcc_parts=(libgcc libstdc++-v3/libsupc++ libstdc++-v3/src/c++98 libstdc++-v3/src/c++11 include
  libiberty/cp-demangle.c libiberty/cp-demangle.h gcc/tsystem.h gcc/coretypes.h)
mingw_parts=(mingw-w64-crt/crt mingw-w64-crt/include mingw-w64-crt/stdio)

# Unpacks the parts into the tree from the tar stream on standard input.
take_parts() {
  local tree=$1 compression=$2
  shift 2
  local work=$tree.partial
  rm -rf "$work" && mkdir -p "$work"
  tar "-x$compression" -C "$work" --strip-components=1 --wildcards --no-wildcards-match-slash "${@/#/*/}"
}

taken_with() { [ "$(cat "$1/.parts" 2>/dev/null)" = "$2" ]; }

# The gcc tarball inside Debian's, with Debian's updates from the gcc branch (if the package has
# them) applied to the parts.
unpack_gcc() {
  local upstream=${gcc_source#*=}
  upstream=${upstream%-*}
  local orig=$sources/downloads/${gcc_source%%=*}_$upstream.orig.tar.gz
  [ -f "$orig" ] || fetch_sources
  local inner
  inner=$(tar -tzf "$orig" | grep '/gcc-[0-9.]*-dfsg\.tar\.xz$')
  tar -xzOf "$orig" "$inner" | take_parts "$gcc_tree" J "${gcc_parts[@]}"
  local updates=$gcc_tree.partial/.debian-updates.diff
  { tar -xJOf "$sources/downloads/${gcc_source/=/_}.debian.tar.xz" debian/patches/git-updates.diff 2>/dev/null || :; } |
    python3 -c '
import re, sys
# The branch updates touch the whole compiler; keep those to the parts taken.
parts = sys.argv[1:]
for chunk in re.split(r"(?m)^(?=--- a/src/)", sys.stdin.read())[1:]:
    path = re.match(r"--- a/src/(\S+)", chunk).group(1)
    if any(path == part or path.startswith(part + "/") for part in parts) and not path.endswith("ChangeLog"):
        sys.stdout.write(re.sub(r"(?m)^(diff |Index: ).*\n?", "", chunk))
' "${gcc_parts[@]}" >"$updates"
  [ ! -s "$updates" ] || patch -s -p2 -d "$gcc_tree.partial" <"$updates"
  echo "${gcc_parts[*]}" >"$gcc_tree.partial/.parts"
  rm -rf "$gcc_tree" && mv "$gcc_tree.partial" "$gcc_tree"
}

unpack_mingw() {
  local upstream=${mingw_source#*=}
  upstream=${upstream%-*}
  local orig=$sources/downloads/mingw-w64_$upstream.orig.tar.bz2
  [ -f "$orig" ] || fetch_sources
  take_parts "$mingw_tree" j "${mingw_parts[@]}" <"$orig"
  echo "${mingw_parts[*]}" >"$mingw_tree.partial/.parts"
  rm -rf "$mingw_tree" && mv "$mingw_tree.partial" "$mingw_tree"
}

taken_with "$gcc_tree" "${gcc_parts[*]}" || unpack_gcc
taken_with "$mingw_tree" "${mingw_parts[*]}" || unpack_mingw

# Built beside OUT_DIR and moved into place whole, so that an interrupted build leaves no archive
# behind that looks finished.
work=$out.partial
rm -rf "$work"
objects=$work/objects
mkdir -p "$objects"

# The configuration headers that gcc's own build generates, as far as the unwinder reads them:
# the checks of a release build (--enable-checking=release) and the defaults of gcc/defaults.h.
config=$work/config
mkdir -p "$config"
printf '#define USED_FOR_TARGET 1\n#define ENABLE_RUNTIME_CHECKING 1\n' >"$config/tconfig.h"
printf '#define DWARF_REG_TO_UNWIND_COLUMN(REGNO) (REGNO)\n' >"$config/tm.h"
: >"$config/libgcc_tm.h"
echo '#include "config/i386/w32-unwind.h"' >"$config/md-unwind-support.h"
echo '#include "config/i386/gthr-win32.h"' >"$config/gthr-default.h"
# The exception globals through a thread-local key (TlsAlloc) rather than the compiler's emulated
# thread-local variables: the library's own code for systems without them.
printf '#include <bits/c++config.h>\n#undef _GLIBCXX_HAVE_TLS\n#include "eh_globals.cc"\n' >"$config/eh_globals-key.cc"
# Windows 95, 98 and ME have only a failing stub of CreateSemaphoreW; the runtime's semaphores
# have no name, so the ANSI function is the same call.
printf '#include <windows.h>\n#define CreateSemaphoreW(a, i, m, n) CreateSemaphoreA(a, i, m, n)\n' >"$config/ansi-semaphore.h"
# For the same reason the C runtime's own helper header finds msvcrt.dll by its ANSI name.
mkdir -p "$config/crt"
printf '#include <winbase.h>\nstatic inline HANDLE __mingw_get_msvcrt_handle(void) { return GetModuleHandleA("msvcrt.dll"); }\n' \
  >"$config/crt/msvcrt.h"

g=$gcc_tree
m=$mingw_tree/mingw-w64-crt
common=(-march="$march" -mtune="$tune" -O2 -g0)
supcxx=("${common[@]}" -fno-implicit-templates -ffunction-sections -fdata-sections
  -I "$g/libstdc++-v3/libsupc++" -I "$g/libgcc" -I "$g/include")
libgcc=("${common[@]}" -DIN_GCC -DIN_LIBGCC2 -fbuilding-libgcc -fno-stack-protector -fexceptions
  -I "$config" -I "$g/libgcc" -I "$g/libgcc/config/i386" -I "$g/gcc" -I "$g/include"
  -include "$config/ansi-semaphore.h")
crtbase=("${common[@]}" -std=gnu99 -D_CRTBLD -D_WIN32_WINNT=0x0f00 -D__MSVCRT_VERSION__=0x700
  -D__USE_MINGW_ANSI_STDIO=0 -m32)
crt=("${crtbase[@]}" -D_SYSCRT=1 -DCRTDLL=1 -I "$m/include")
msvcrt=("${crtbase[@]}" -D__LIBMSVCRT__ -D__LIBMSVCRT_OS__ -I "$config/crt" -I "$m/include")

# archive ("." for an object of its own) | member | compiler | source | options (an array's name)
#
# libmsvcrt.a's _vscprintf is an object of its own, which the program links ahead of the library:
# libmsvcrt.a is an import library, and the linker orders the import tables by the path of the
# archive each import comes from, so a copy of it in the build folder would make the program's
# bytes depend on where the tree is checked out.
members="
libstdc++.a|eh_alloc.o|$cxx|$g/libstdc++-v3/libsupc++/eh_alloc.cc|supcxx
libstdc++.a|eh_catch.o|$cxx|$g/libstdc++-v3/libsupc++/eh_catch.cc|supcxx
libstdc++.a|eh_globals.o|$cxx|$config/eh_globals-key.cc|supcxx
libstdc++.a|eh_personality.o|$cxx|$g/libstdc++-v3/libsupc++/eh_personality.cc|supcxx
libstdc++.a|eh_terminate.o|$cxx|$g/libstdc++-v3/libsupc++/eh_terminate.cc|supcxx
libstdc++.a|new_op.o|$cxx|$g/libstdc++-v3/libsupc++/new_op.cc|supcxx
libstdc++.a|pbase_type_info.o|$cxx|$g/libstdc++-v3/libsupc++/pbase_type_info.cc|supcxx
libstdc++.a|vmi_class_type_info.o|$cxx|$g/libstdc++-v3/libsupc++/vmi_class_type_info.cc|supcxx
libstdc++.a|cp-demangle.o|$cc|$g/libiberty/cp-demangle.c|demangle
libstdc++.a|tree.o|$cxx|$g/libstdc++-v3/src/c++98/tree.cc|cxx98
libstdc++.a|functexcept.o|$cxx|$g/libstdc++-v3/src/c++11/functexcept.cc|cxx11
libstdc++.a|cow-stdexcept.o|$cxx|$g/libstdc++-v3/src/c++11/cow-stdexcept.cc|cxx11
libstdc++.a|cow-string-inst.o|$cxx|$g/libstdc++-v3/src/c++11/string-inst.cc|cowstring
libstdc++.a|string-inst.o|$cxx|$g/libstdc++-v3/src/c++11/string-inst.cc|cxx11
libgcc_eh.a|unwind-dw2.o|$cc|$g/libgcc/unwind-dw2.c|libgcc
libgcc_eh.a|unwind-dw2-fde.o|$cc|$g/libgcc/unwind-dw2-fde.c|libgcc
libgcc.a|gthr-win32.o|$cc|$g/libgcc/config/i386/gthr-win32.c|libgcc
libmingw32.a|lib32_libmingw32_a-pseudo-reloc.o|$cc|$m/crt/pseudo-reloc.c|crt
libmingw32.a|lib32_libmingw32_a-pesect.o|$cc|$m/crt/pesect.c|crt
.|crt2.o|$cc|$m/crt/crtexe.c|crt
.|msvcrt-vscprintf.o|$cc|$m/stdio/_vscprintf.c|msvcrt
"
cxx98=("${supcxx[@]}" -std=gnu++98)
cxx11=("${supcxx[@]}" -std=gnu++11)
# The copy-on-write std::string that the exception classes hold: the library's cow-string-inst.cc
# without its two random_device::_M_init overloads, which would bring random_device's code
# (CPUID, RDRAND) into a program that has no use for it.
cowstring=("${cxx11[@]}" -D_GLIBCXX_USE_CXX11_ABI=0)
# libiberty's demangler as libsupc++ builds it, with the C runtime's own printf.
demangle=("${common[@]}" -DIN_GLIBCPP_V3 -DHAVE_STDLIB_H -DHAVE_STRING_H -DHAVE_LIMITS_H
  -D__USE_MINGW_ANSI_STDIO=0 -I "$g/include" -I "$g/libiberty")

installed() { "$cxx" -print-file-name="$1"; }

while IFS='|' read -r archive member compiler source flags; do
  [ -n "$archive" ] || continue
  options="$flags[@]"
  "$compiler" "${!options}" -frandom-seed="$member" -c "$source" -o "$objects/$member"
  if [ "$archive" = . ]; then
    cp "$objects/$member" "$work/$member"
    continue
  fi
  [ -f "$work/$archive" ] || cp "$(installed "$archive")" "$work/$archive"
  if ! ar t "$work/$archive" | grep -x "$member" >/dev/null; then
    echo "i486-runtime: $archive has no member $member to replace" >&2
    exit 1
  fi
  ar rD "$work/$archive" "$objects/$member"
done <<<"$members"
rm -rf "$out"
mv "$work" "$out"
