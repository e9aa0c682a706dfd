#!/usr/bin/env bash
# The Windows channels of a release, written into its folder from the zip
# that is already there:
#
#   zandrel-VERSION-windows-x64-setup.exe   per-user setup program (NSIS)
#   winget/Zandrel.Zandrel.yaml              winget's version manifest,
#   winget/Zandrel.Zandrel.installer.yaml    its installer manifest (the zip,
#   winget/Zandrel.Zandrel.locale.en-US.yaml a portable zandrel.exe) and its
#                                            default-locale manifest
#   scoop/zandrel.json                       the Scoop manifest, with checkver
#                                            and autoupdate
#
#   bash scripts/windows-channels.sh FOLDER VERSION DOWNLOAD_BASE_URL
#
# Called by scripts/release.sh before it writes SHA256SUMS; VERSION and the
# URL are the ones it has checked.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -eq 3 ] || { echo "usage: bash scripts/windows-channels.sh FOLDER VERSION DOWNLOAD_BASE_URL" >&2; exit 2; }
folder=$(cd "$1" && pwd) version=$2 url=$3
command -v makensis >/dev/null || { echo "release: makensis is missing; run: bash scripts/setup.sh" >&2; exit 1; }

name=zandrel-$version-windows-x64
zip=$name.zip
[ -f "$folder/$zip" ] || { echo "release: $folder/$zip is missing" >&2; exit 1; }
sha256=$(sha256sum "$folder/$zip" | cut -d' ' -f1)
id=Zandrel.Zandrel
manifest_version=1.10.0
description="Command-line client for the Zandrel platform"
homepage=https://zandrel.example

# A double-quoted string, valid in JSON and in YAML alike.
quoted() {
  local text=${1//\\/\\\\}
  printf '"%s"' "${text//\"/\\\"}"
}

# The setup program installs exactly what the zip holds.
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
(cd "$unpacked" && cmake -E tar xf "$folder/$zip")
makensis -V2 -WX -DVERSION="$version" -DSOURCE="$unpacked/$name" \
  -DOUTFILE="$folder/$name-setup.exe" "$root/packaging/windows/installer.nsi" >/dev/null

mkdir -p "$folder/winget" "$folder/scoop"
cat >"$folder/winget/$id.yaml" <<YAML
PackageIdentifier: $id
PackageVersion: $(quoted "$version")
DefaultLocale: en-US
ManifestType: version
ManifestVersion: $manifest_version
YAML
cat >"$folder/winget/$id.installer.yaml" <<YAML
PackageIdentifier: $id
PackageVersion: $(quoted "$version")
InstallerType: zip
NestedInstallerType: portable
NestedInstallerFiles:
  - RelativeFilePath: $(quoted "$name\\zandrel.exe")
    PortableCommandAlias: zandrel
Commands:
  - zandrel
Installers:
  - Architecture: x64
    InstallerUrl: $(quoted "$url/$zip")
    InstallerSha256: ${sha256^^}
ManifestType: installer
ManifestVersion: $manifest_version
YAML
cat >"$folder/winget/$id.locale.en-US.yaml" <<YAML
PackageIdentifier: $id
PackageVersion: $(quoted "$version")
PackageLocale: en-US
Publisher: Zandrel
PublisherUrl: $homepage
PackageName: zandrel
PackageUrl: $homepage
License: Proprietary
Copyright: 2026 Zandrel developers
ShortDescription: $description
Moniker: zandrel
Tags:
  - cli
  - agents
ManifestType: defaultLocale
ManifestVersion: $manifest_version
YAML

# checkver reads the version the download server names; autoupdate takes the
# new zip's hash from the SHA256SUMS served beside it.
cat >"$folder/scoop/zandrel.json" <<JSON
{
  "version": $(quoted "$version"),
  "description": "$description",
  "homepage": "$homepage",
  "license": "Proprietary",
  "architecture": {
    "64bit": {
      "url": $(quoted "$url/$zip"),
      "hash": "$sha256",
      "extract_dir": $(quoted "$name")
    }
  },
  "bin": "zandrel.exe",
  "checkver": {
    "url": $(quoted "$url/latest-version"),
    "jsonpath": "\$.version"
  },
  "autoupdate": {
    "architecture": {
      "64bit": {
        "url": $(quoted "$url/zandrel-\$version-windows-x64.zip"),
        "hash": {
          "url": $(quoted "$url/SHA256SUMS"),
          "regex": "\$sha256\\\\s+\\\\*?\$basename"
        },
        "extract_dir": "zandrel-\$version-windows-x64"
      }
    }
  }
}
JSON
