# Helpers for the set-up scripts: install Debian packages as root, or through sudo.
if [ "$(id -u)" -eq 0 ]; then as_root=""; else as_root="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

apt_updated=""
apt_update() {
  [ -z "$apt_updated" ] || return 0
  $as_root apt-get update -qq
  apt_updated=1
}

apt_install() {
  missing=""
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
  done
  [ -n "$missing" ] || return 0
  apt_update
  # shellcheck disable=SC2086
  $as_root apt-get install -y -qq --no-install-recommends $missing
}

# Wine runs 32-bit Windows programs with its i386 libraries.
need_i386() {
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $as_root dpkg --add-architecture i386
    apt_updated=""
  fi
}

# The Win32 build compiles some libraries from Debian's source packages, of exactly the versions
# that the POSIX build links, fetched with apt-get source. That needs deb-src entries for the Debian
# archive that apt already uses: our own file repeats each Debian deb entry (one-line format in
# sources.list and *.list, deb822 format in *.sources) as deb-src, unless a deb-src entry for the
# same archive and suite is already there. Writing the same file again changes nothing; a changed
# file, or source indexes not fetched yet, bring an apt-get update.
deb_src_file=/etc/apt/sources.list.d/pageout-deb-src.sources
# debian_deb_src_entries [FILE...]: our deb-src entries, in deb822 format, for the apt sources
# files given (by default apt's own, but for our file).
debian_deb_src_entries() {
  if [ $# -eq 0 ]; then
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
      [ -f "$f" ] && [ "$f" != "$deb_src_file" ] && set -- "$@" "$f"
    done
    [ $# -gt 0 ] || return 0
  fi
  awk '
    function debian(uri) { return uri ~ /^[a-z+]+:\/\/.*\/debian(-security)?$/ }
    function trim(uri) { sub(/\/+$/, "", uri); return uri }
    # One entry: types, URIs, suites, components (blank-separated lists) and the signed-by value
    # (kept as written, continuation lines included).
    function entry(types, uris, suites, comps, signed,   nu, ns, u, s, i, j, key) {
      nu = split(uris, u, /[ \t]+/); ns = split(suites, s, /[ \t]+/)
      for (i = 1; i <= nu; i++) for (j = 1; j <= ns; j++) {
        key = trim(u[i]) " " s[j]
        if (types ~ /(^|[ \t])deb-src([ \t]|$)/) have[key] = 1
        if (types ~ /(^|[ \t])deb([ \t]|$)/ && debian(trim(u[i])) && !(key in want)) {
          want[key] = 1; order[++count] = key
          uri_of[key] = trim(u[i]); suite_of[key] = s[j]; comps_of[key] = comps
          signed_of[key] = signed
        }
      }
    }
    function flush() {
      if (enabled !~ /^[Nn]o/ && types != "") entry(types, uris, suites, comps, signed)
      types = uris = suites = comps = signed = enabled = field = ""
    }
    FNR == 1 { flush(); deb822 = FILENAME ~ /\.sources$/ }
    deb822 && /^#/ { next }
    deb822 && /^[ \t]*$/ { flush(); next }
    deb822 && /^[ \t]/ { if (field == "signed-by") signed = signed "\n" $0; next }
    deb822 {
      field = tolower(substr($0, 1, index($0, ":") - 1)); value = substr($0, index($0, ":") + 1)
      gsub(/^[ \t]+|[ \t]+$/, "", value)
      if (field == "types") types = value
      else if (field == "uris") uris = value
      else if (field == "suites") suites = value
      else if (field == "components") comps = value
      else if (field == "enabled") enabled = value
      else if (field == "signed-by") signed = value
      next
    }
    {
      sub(/#.*/, ""); sub(/[ \t]+$/, "")
      if ($1 != "deb" && $1 != "deb-src") next
      line = $0; sub(/^[ \t]*deb(-src)?[ \t]+/, "", line)
      options = ""
      if (line ~ /^\[/) {
        options = substr(line, 2, index(line, "]") - 2); line = substr(line, index(line, "]") + 1)
      }
      n = split(line, f, /[ \t]+/); k = (f[1] == "") ? 1 : 0
      signed = ""
      m = split(options, o, /[ \t]+/)
      for (i = 1; i <= m; i++) if (o[i] ~ /^signed-by=/) signed = substr(o[i], 11)
      comps = ""
      for (i = k + 3; i <= n; i++) comps = comps (comps == "" ? "" : " ") f[i]
      entry($1, f[k + 1], f[k + 2], comps, signed)
      signed = ""
    }
    END {
      flush()
      for (i = 1; i <= count; i++) {
        key = order[i]
        if (key in have) continue
        if (printed++) print ""
        print "Types: deb-src"; print "URIs: " uri_of[key]; print "Suites: " suite_of[key]
        print "Components: " comps_of[key]
        if (signed_of[key] ~ /^\n/) print "Signed-By:" signed_of[key]
        else if (signed_of[key] != "") print "Signed-By: " signed_of[key]
      }
    }' "$@"
}

need_deb_src() {
  deb_src_changed=""
  entries=$(debian_deb_src_entries)
  if [ -z "$entries" ]; then
    if [ -f "$deb_src_file" ]; then $as_root rm -f "$deb_src_file"; fi
    if ! grep -rqsE '^[[:space:]]*(deb-src|Types:.*deb-src)' /etc/apt/sources.list \
           /etc/apt/sources.list.d/; then
      echo "apt.sh: no Debian archive in the apt sources to fetch source packages from" >&2
      return 1
    fi
  else
    content="# Source packages of the Debian archive, for the Win32 build of PAGEOUT's libraries.
$entries"
    if [ ! -f "$deb_src_file" ] || [ "$(cat "$deb_src_file")" != "$content" ]; then
      printf '%s\n' "$content" | $as_root tee "$deb_src_file" >/dev/null
      deb_src_changed=1
    fi
  fi
  if [ -n "$deb_src_changed" ] || ! ls /var/lib/apt/lists/*_source_Sources* >/dev/null 2>&1; then
    apt_updated=""
    apt_update
  fi
}
