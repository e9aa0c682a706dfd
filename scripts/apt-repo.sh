#!/usr/bin/env bash
# Builds the signed apt repository of every release: DIR/apt/ (default DIR:
# dist) from every .deb under DIR/*/, laid out as the web server must serve
# it at the repository's URL:
#
#   pool/main/z/<package>/<package>_<version>_amd64.deb
#   dists/stable/main/binary-amd64/Packages, Packages.gz
#   dists/stable/Release                 the index of the above, with hashes
#   dists/stable/InRelease               Release with a clear-text signature
#   dists/stable/Release.gpg             Release's detached signature
#   zandrel-archive-keyring.gpg          the public key, for /usr/share/keyrings/
#
#   bash scripts/apt-repo.sh --key KEY_FILE [--passphrase-file FILE] [--dist DIR]
#
# KEY_FILE holds the repository's OpenPGP secret key (one primary key, from
# `gpg --export-secret-keys`), read into a temporary key ring: the user's
# own key ring is never used. A missing or bad key ends with exit status 2
# before anything is written; DIR/apt/ is replaced as a whole.
set -euo pipefail

usage() {
  echo "usage: bash scripts/apt-repo.sh --key KEY_FILE [--passphrase-file FILE] [--dist DIR]" >&2
}
refuse() {
  echo "apt-repo: $1" >&2
  exit 2
}

key=""
passphrase=()
dist=dist
while [ $# -gt 0 ]; do
  case "$1" in
    --key | --passphrase-file | --dist)
      [ $# -ge 2 ] || { usage; refuse "$1 needs a value"; }
      case "$1" in
        --key) key=$2 ;;
        --passphrase-file) passphrase=(--pinentry-mode loopback --passphrase-file "$2") ;;
        --dist) dist=$2 ;;
      esac
      shift
      ;;
    -h | --help)
      sed -n '2,18p' "$0" | sed 's/^# \{0,1\}//'
      exit 0
      ;;
    *) usage; refuse "unknown argument $1" ;;
  esac
  shift
done
[ -n "$key" ] || { usage; refuse "no signing key given (--key KEY_FILE)"; }
[ -f "$key" ] && [ -r "$key" ] || refuse "the signing key $key is not a readable file"
for tool in apt-ftparchive gpg dpkg-deb gzip; do
  command -v "$tool" >/dev/null || { echo "apt-repo: $tool is missing; run: bash scripts/setup.sh" >&2; exit 1; }
done
[ -d "$dist" ] || refuse "$dist does not exist; cut a release first"
dist=$(cd "$dist" && pwd)

work=$(mktemp -d)
staging=""
cleanup() {
  GNUPGHOME=$work/gnupg gpgconf --kill gpg-agent 2>/dev/null || true
  rm -rf "$work"
  [ -z "$staging" ] || rm -rf "$staging"
}
trap cleanup EXIT

# The key, in a key ring of this run's own.
export GNUPGHOME=$work/gnupg
mkdir -m 0700 "$GNUPGHOME"
gpg --batch --quiet --import "$key" 2>"$work/import.err" ||
  refuse "$key is not an OpenPGP key: $(grep -m1 'gpg: ' "$work/import.err" | sed 's/^gpg: //')"
mapfile -t secret < <(gpg --batch --with-colons --list-secret-keys | awk -F: '$1 == "fpr" && prev == "sec" {print $10} {prev = $1}')
[ ${#secret[@]} -gt 0 ] || refuse "$key holds no secret key; export one with gpg --export-secret-keys"
[ ${#secret[@]} -eq 1 ] || refuse "$key holds ${#secret[@]} secret keys; give exactly one"
fingerprint=${secret[0]}
echo test | gpg --batch --quiet "${passphrase[@]}" --local-user "$fingerprint" --sign >/dev/null 2>"$work/sign.err" ||
  refuse "cannot sign with the key in $key: $(grep -m1 'gpg: ' "$work/sign.err" | sed 's/^gpg: //')"

mapfile -t packages < <(find "$dist" -mindepth 2 -maxdepth 2 -name '*.deb' ! -path "$dist/apt/*" | LC_ALL=C sort)
[ ${#packages[@]} -gt 0 ] || refuse "no .deb under $dist/*/; cut a release first"

staging=$(mktemp -d "$dist/.apt.XXXXXX")
for deb in "${packages[@]}"; do
  name=$(dpkg-deb --field "$deb" Package)
  pool=$staging/pool/main/${name:0:1}/$name
  mkdir -p "$pool"
  # A second name for the file where the file system allows it.
  ln -f "$deb" "$pool/" 2>/dev/null || cp "$deb" "$pool/"
done

index=$staging/dists/stable/main/binary-amd64
mkdir -p "$index"
(cd "$staging" && apt-ftparchive packages pool >"$index/Packages")
gzip -9n <"$index/Packages" >"$index/Packages.gz"
(cd "$staging" && apt-ftparchive \
  -o APT::FTPArchive::Release::Origin=Zandrel \
  -o APT::FTPArchive::Release::Label=Zandrel \
  -o APT::FTPArchive::Release::Suite=stable \
  -o APT::FTPArchive::Release::Codename=stable \
  -o APT::FTPArchive::Release::Architectures=amd64 \
  -o APT::FTPArchive::Release::Components=main \
  -o "APT::FTPArchive::Release::Description=zandrel, the command-line client for the Zandrel platform" \
  release dists/stable >"$work/Release")
mv "$work/Release" "$staging/dists/stable/Release"
sign=(gpg --batch --quiet --yes "${passphrase[@]}" --local-user "$fingerprint" --digest-algo SHA512)
"${sign[@]}" --clearsign --output "$staging/dists/stable/InRelease" "$staging/dists/stable/Release"
"${sign[@]}" --armor --detach-sign --output "$staging/dists/stable/Release.gpg" "$staging/dists/stable/Release"
gpg --batch --export "$fingerprint" >"$staging/zandrel-archive-keyring.gpg"

find "$staging" -type d -exec chmod 0755 {} +
find "$staging" -type f -exec chmod 0644 {} +
rm -rf "$dist/apt"
mv "$staging" "$dist/apt"
staging=""
echo "apt-repo: $dist/apt holds ${#packages[@]} package(s), signed by $fingerprint" >&2
