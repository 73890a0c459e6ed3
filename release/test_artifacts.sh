#!/usr/bin/env bash
# Checks the release artifacts as a new user would meet them: each archive
# holds the binary, the manual, the bash completion, the README, NEWS and
# the licence; the x86-64 binary patches the sample backup inside an empty root
# (no library, no other file), plain and in each compressed format, and
# holds ISA-L; the aarch64 one patches it under qemu-user without any
# library prefix; the .rpm unpacked into an empty root does the same; both
# packages recommend bash-completion; the .deb passes lintian and the .rpm
# rpmlint.
# Usage: release/test_artifacts.sh OUT   (a folder made by release/build.sh)
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
version=$(sed -n 's/^project(sqlmend VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
(cd "$out" && sha256sum --quiet -c SHA256SUMS)

for arch in x86_64 aarch64; do
  name=sqlmend-$version-linux-$arch
  tar -xzf "$out/$name.tar.gz" -C "$work"
  for f in bin/sqlmend share/man/man1/sqlmend.1.gz share/bash-completion/completions/sqlmend \
    share/doc/sqlmend/copyright LICENSE README.md NEWS; do
    [ -f "$work/$name/$f" ] || { echo "$name.tar.gz lacks $f"; exit 1; }
  done
done

# An empty root: the binary and the sample, nothing else.
root=$work/root
mkdir -p "$root"
cp "$work/sqlmend-$version-linux-x86_64/bin/sqlmend" "$src/examples/backup.sql" "$root/"
chroot "$root" /sqlmend /backup.sql /new.sql >"$work/chroot.out"
cmp "$root/new.sql" "$src/examples/backup.patched.sql"
echo "x86-64: $(tail -n 1 "$work/chroot.out") in an empty root"
# The compressed formats in and out, with nothing but the binary there.
gzip -c "$src/examples/backup.sql" >"$root/backup.sql.gz"
zstd -qc "$src/examples/backup.sql" >"$root/backup.sql.zst"
lz4 -qc "$src/examples/backup.sql" >"$root/backup.sql.lz4"
for f in gz zst lz4; do
  chroot "$root" /sqlmend -q "/backup.sql.$f" "/new.sql.$f" >/dev/null
done
gzip -dc "$root/new.sql.gz" | cmp - "$src/examples/backup.patched.sql"
zstd -dcq "$root/new.sql.zst" | cmp - "$src/examples/backup.patched.sql"
lz4 -dcq "$root/new.sql.lz4" | cmp - "$src/examples/backup.patched.sql"
# xz and bzip2 are read only.
xz -c "$src/examples/backup.sql" >"$root/backup.sql.xz"
bzip2 -c "$src/examples/backup.sql" >"$root/backup.sql.bz2"
for f in xz bz2; do
  chroot "$root" /sqlmend -q "/backup.sql.$f" "/new.sql" >/dev/null
  cmp "$root/new.sql" "$src/examples/backup.patched.sql"
done
echo "x86-64: gzip, zstd and lz4 read and written, xz and bzip2 read, in the empty root"

# gzip read with ISA-L: the stripped binary holds ISA-L's table of the
# deflate length and distance codes (rfc_lookup_table, 256 bytes), taken
# from the libisal.a it was linked with; the aarch64 binary, with the same
# other libraries linked in and zlib for gzip, holds none.
isal=${SQLMEND_LINUX_LIBRARIES:-$src/build-linux-libraries}/x86_64/lib/libisal.a
(cd "$work" && ar x "$isal" igzip_inflate.o)
read -r offset size section < <(objdump -t "$work/igzip_inflate.o" | awk '$NF == "rfc_lookup_table" {print $1, $5, $4}')
objcopy -O binary --only-section="$section" "$work/igzip_inflate.o" "$work/section"
table=$(od -An -v -tx1 -j $((16#$offset)) -N $((16#$size)) "$work/section" | tr -d ' \n')
[ ${#table} = 512 ] || { echo "ISA-L's table not found in $isal"; exit 1; }
holds_isal() { od -An -v -tx1 "$1" | tr -d ' \n' | grep -cF "$table" >/dev/null; }
holds_isal "$work/sqlmend-$version-linux-x86_64/bin/sqlmend" || { echo "x86-64: no ISA-L in the binary"; exit 1; }
! holds_isal "$work/sqlmend-$version-linux-aarch64/bin/sqlmend" || { echo "aarch64: ISA-L's table found"; exit 1; }
grep -q "^==== ISA-L (Debian package libisal2) ====" "$work/sqlmend-$version-linux-x86_64/LICENSE" ||
  { echo "x86-64: ISA-L's licence is not in LICENSE"; exit 1; }
echo "x86-64: gzip read with ISA-L (its inflate table is in the binary, not in aarch64's), its licence in LICENSE"

# The .rpm, unpacked as rpm would install it, into a root of its own.
rpm_root=$work/rpm-root
mkdir -p "$rpm_root"
rpm2cpio "$out/sqlmend-$version-1.x86_64.rpm" | (cd "$rpm_root" && cpio -idm --quiet)
cp "$src/examples/backup.sql" "$rpm_root/"
chroot "$rpm_root" /usr/bin/sqlmend /backup.sql /new.sql >"$work/rpm.out"
cmp "$rpm_root/new.sql" "$src/examples/backup.patched.sql"
[ -f "$rpm_root/usr/share/man/man1/sqlmend.1.gz" ] && [ -f "$rpm_root/usr/share/licenses/sqlmend/LICENSE" ] &&
  [ -f "$rpm_root/usr/share/bash-completion/completions/sqlmend" ]
echo "rpm: $(tail -n 1 "$work/rpm.out") from its own root"

qemu-aarch64 "$work/sqlmend-$version-linux-aarch64/bin/sqlmend" "$src/examples/backup.sql" "$work/arm.sql" \
  >"$work/arm.out"
cmp "$work/arm.sql" "$src/examples/backup.patched.sql"
echo "aarch64: $(tail -n 1 "$work/arm.out") under qemu-aarch64, no library prefix"

for arch in win64 win32; do
  listing=$(unzip -Z1 "$out/sqlmend-$version-$arch.zip")
  for f in sqlmend.exe README.md NEWS LICENSE sqlmend.txt; do
    grep -q "/$f\$" <<<"$listing" || { echo "sqlmend-$version-$arch.zip lacks $f"; exit 1; }
  done
done
# The 64-bit executable reads gzip with ISA-L too, the 32-bit one with zlib.
unzip -p "$out/sqlmend-$version-win64.zip" '*/LICENSE' | grep -c "^==== ISA-L " >/dev/null ||
  { echo "win64: ISA-L's licence is not in LICENSE"; exit 1; }
for arch in win64 win32; do unzip -p "$out/sqlmend-$version-$arch.zip" '*/sqlmend.exe' >"$work/$arch.exe"; done
holds_isal "$work/win64.exe" && ! holds_isal "$work/win32.exe" ||
  { echo "ISA-L is not in the 64-bit sqlmend.exe alone"; exit 1; }
echo "zips: sqlmend.exe (the 64-bit one with ISA-L), README.md, NEWS, LICENSE (win64's with ISA-L's licence), sqlmend.txt"

deb=$out/sqlmend_${version}_amd64.deb
dpkg-deb -x "$deb" "$work/deb-root"
[ -f "$work/deb-root/usr/share/bash-completion/completions/sqlmend" ] || { echo ".deb lacks the bash completion"; exit 1; }
# Without bash-completion nothing loads the completion: both packages recommend it.
[[ ", $(dpkg-deb -f "$deb" Recommends)," == *", bash-completion,"* ]] ||
  { echo ".deb does not recommend bash-completion"; exit 1; }
rpm -qp --recommends "$out/sqlmend-$version-1.x86_64.rpm" | grep -x bash-completion >/dev/null ||
  { echo ".rpm does not recommend bash-completion"; exit 1; }
echo "packages: the .deb and the .rpm recommend bash-completion"
# The changelogs, made from NEWS: this version's entry first, then the earlier ones.
zcat "$work/deb-root/usr/share/doc/sqlmend/changelog.gz" >"$work/deb-changelog"
rpm -qp --changelog "$out/sqlmend-$version-1.x86_64.rpm" >"$work/rpm-changelog"
[ "$(head -n 1 "$work/deb-changelog")" = "sqlmend ($version) unstable; urgency=medium" ] ||
  { echo ".deb's changelog does not begin with $version"; exit 1; }
[[ $(head -n 1 "$work/rpm-changelog") == *" - $version-1" ]] || { echo ".rpm's changelog does not begin with $version"; exit 1; }
entries=$(grep -c '^\* Noteworthy changes in release ' "$src/NEWS")
[ "$(grep -c '^sqlmend (' "$work/deb-changelog")" = "$entries" ] && [ "$(grep -c '^\* ' "$work/rpm-changelog")" = "$entries" ] ||
  { echo "the changelogs lack entries of NEWS"; exit 1; }
echo "packages: their changelogs begin with $version, as NEWS does"
lintian --fail-on error,warning "$deb"
echo "lintian: no errors or warnings"
rpmlint -c "$src/packaging/rpmlint.toml" "$out/sqlmend-$version-1.x86_64.rpm" >"$work/rpmlint.out" ||
  { cat "$work/rpmlint.out"; exit 1; }
grep -q " 0 errors, 0 warnings" "$work/rpmlint.out" || { cat "$work/rpmlint.out"; exit 1; }
echo "rpmlint: no errors or warnings"
