# The packages' changelogs, made from NEWS: the entry of the version being
# built and every one before it, newest first, as Debian's changelog
# (format=deb) or RPM's %changelog (format=rpm). Each section of an entry
# becomes an item, its bullets the item's own. The version being built is
# dated `newest_date` (the date of the build, which Debian and RPM want
# there); older ones by their date in NEWS, at midnight UTC.
# Usage: awk -v format=deb|rpm -v version=1.2.0 -v maintainer='NAME <MAIL>'
#            -v newest_date='DATE' -f news_changelog.awk NEWS
# Exits 1 where NEWS has no entry for `version`.

# "Sun" for a day of the Gregorian calendar (Sakamoto's method).
function weekday(y, m, d,    t) {
  split("0 3 2 5 0 3 5 1 4 6 2 4", t, " ")
  if (m < 3) y -= 1
  return substr("SunMonTueWedThuFriSat", 3 * ((y + int(y / 4) - int(y / 100) + int(y / 400) + t[m] + d) % 7) + 1, 3)
}

# "2026-12-13" as each changelog writes a date.
function changelog_date(iso,    p, month) {
  split(iso, p, "-")
  month = substr("JanFebMarAprMayJunJulAugSepOctNovDec", 3 * (p[2] - 1) + 1, 3)
  if (format == "deb") return weekday(p[1] + 0, p[2] + 0, p[3] + 0) ", " p[3] " " month " " p[1] " 00:00:00 +0000"
  return weekday(p[1] + 0, p[2] + 0, p[3] + 0) " " month " " p[3] " " p[1]
}

function end_entry() {
  if (entry != "" && format == "deb") printf "\n -- %s  %s\n", maintainer, date
}

/^\* Noteworthy changes in release / {
  end_entry()
  entry = $6
  if (entry == version) found = 1
  if (!found) { entry = ""; next }
  iso = $7
  gsub(/[()]/, "", iso)
  date = entry == version ? newest_date : changelog_date(iso)
  if (format == "deb") printf "%ssqlmend (%s) unstable; urgency=medium\n\n", (entry == version ? "" : "\n"), entry
  else printf "%s* %s %s - %s-1\n", (entry == version ? "" : "\n"), date, maintainer, entry
  next
}
entry == "" || /^[ \t]*$/ { next }
/^\*\* / {
  sub(/^\*\* /, "")
  print (format == "deb" ? "  * " : "- ") $0 ":"
  next
}
{
  # RPM expands macros in its changelog.
  if (format == "rpm") gsub(/%/, "%%")
  print (format == "deb" ? "  " : "") $0
}
END {
  end_entry()
  exit !found
}
