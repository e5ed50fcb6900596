#!/usr/bin/env bash
# Builds the Debian package build-deb/kalevo_VERSION_ARCH.deb: a Release build
# with Debian's hardening flags, installed with prefix /usr into a staging
# tree, stripped, its dependencies computed by dpkg-shlibdeps, checked by
# desktop-file-validate, appstreamcli and lintian (an error fails).
#   scripts/package.sh [--no-deps]    (--no-deps: skip scripts/deps.sh)
# JOBS sets the build's parallel jobs (default: every processor).
set -euo pipefail
cd "$(dirname "$0")/.."
source=$PWD
build=$source/build-deb
stage=$build/pacote
jobs=${JOBS:-$(nproc)}

[ "${1:-}" = --no-deps ] || scripts/deps.sh

# One release number: the CMake project's, which the changelog must match.
version=$(sed -n 's/^project(kalevo VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
changelog=$(dpkg-parsechangelog -l dados/debian/changelog -S Version)
if [ "$version" != "$changelog" ]; then
  echo "package.sh: CMakeLists.txt says $version, dados/debian/changelog says $changelog" >&2
  exit 1
fi
arch=$(dpkg --print-architecture)
deb=$build/kalevo_${version}_${arch}.deb

eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DKALEVO_TESTS=OFF -DKALEVO_BENCH=OFF -DKALEVO_FUZZ=OFF \
  -DCMAKE_C_FLAGS="$CPPFLAGS $CFLAGS" -DCMAKE_CXX_FLAGS="$CPPFLAGS $CXXFLAGS" \
  -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" -DCMAKE_SHARED_LINKER_FLAGS="$LDFLAGS" >/dev/null
# Only what is installed: the programs, libmbrola and the generated data.
cmake --build "$build" -j"$jobs" --target retenza kalevo-fala sd_kalevo mbrola mbrola_comando dados_gerados voz_mbrola

rm -rf "$stage"
mkdir -p "$stage/DEBIAN"
DESTDIR=$stage cmake --install "$build" >/dev/null

doc=$stage/usr/share/doc/kalevo
[ -f "$doc/copyright" ] || { echo "package.sh: no $doc/copyright (dados/debian/copyright)" >&2; exit 1; }
# A native package: its changelog is changelog.gz.
gzip -9n -c dados/debian/changelog >"$doc/changelog.gz"
find "$stage/usr/share/man" -type f -name '*.[0-9]' -exec gzip -9n {} +

# Stripped as dh_strip does: executables whole, libraries to what linking needs.
elves=()
while IFS= read -r -d '' f; do
  if [ "$(head -c 4 "$f" | od -An -tx1 | tr -d ' ')" = 7f454c46 ]; then elves+=("$f"); fi
done < <(find "$stage/usr" -type f -print0)
for f in "${elves[@]}"; do
  case "$f" in
    *.so*) strip --remove-section=.comment --remove-section=.note --strip-unneeded "$f" ;;
    *) strip --remove-section=.comment --remove-section=.note "$f" ;;
  esac
done

find "$stage" -type d -exec chmod 0755 {} +
find "$stage/usr" "$stage/etc" -type f -exec chmod 0644 {} +
chmod 0755 "$stage"/usr/bin/* "$stage"/usr/games/* "$stage"/usr/libexec/*

# The desktop entries and the AppStream metadata, as software centres read them.
for f in "$stage"/usr/share/applications/*.desktop; do
  if [ -e "$f" ]; then desktop-file-validate "$f"; fi
done
for f in "$stage"/usr/share/metainfo/*.xml; do
  if [ -e "$f" ]; then appstreamcli validate --no-net --no-color "$f" >/dev/null; fi
done

# dpkg-shlibdeps wants a source package's debian/control to stand in.
shlibs=$build/shlibs
mkdir -p "$shlibs/debian"
printf 'Source: kalevo\n\nPackage: kalevo\nArchitecture: any\n' >"$shlibs/debian/control"
depends=$(cd "$shlibs" && dpkg-shlibdeps -O "${elves[@]}" | sed -n 's/^shlibs:Depends=//p')
# The window draws with DejaVu Sans Mono.
depends="$depends, fonts-dejavu-core"

(cd "$stage" && find etc -type f -printf '/%p\n' | sort) >"$stage/DEBIAN/conffiles"
size=$(du -sk --apparent-size --exclude=DEBIAN "$stage" | cut -f1)
sed -e "s/@VERSION@/$version/" -e "s/@ARCH@/$arch/" -e "s/@SIZE@/$size/" -e "s/@DEPENDS@/$depends/" \
  dados/debian/control.in >"$stage/DEBIAN/control"
# Checksums of every file but the conffiles, which dpkg tracks apart.
(cd "$stage" && find usr -type f -printf '%p\0' | LC_ALL=C sort -z | xargs -0 md5sum) >"$stage/DEBIAN/md5sums"
chmod 0644 "$stage"/DEBIAN/*

dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null
echo "$deb ($(du -k "$deb" | cut -f1) KiB)"

# lintian: errors fail the package; warnings are printed.
lintian --fail-on error --display-info "$deb"
