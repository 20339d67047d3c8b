#!/bin/sh
# Fails when an include in the application runs against its layers.
#
#   features/<area>/   screens: states and their QML
#        |  may include core/, data/, shared/ and its own folder, never another area's
#        v
#   data/              repositories, records' use and shared values of every area
#        |  may include core/, shared/ and data/
#        v
#   core/              state, services, router, theme, shared components
#                      may include core/ and shared/ only
#
#   shared/            records, usable by every layer; includes shared/ only
#
# Exempt: the application root (app.cpp, main.cpp, app.h) and tests/. Only quoted includes
# of the application's own files count (a bare name counts as the folder its file is in);
# system, library and generated headers are not looked at.
#
# Usage: check-layers.sh [application folder]   (default: app/ beside this script)
set -eu

root=${1:-$(dirname "$0")/../app}
cd "$root"

problems=$(
for file in $(find core data features shared -type f \( -name '*.h' -o -name '*.cpp' \) 2>/dev/null | sort); do
    case $file in
        features/*) own=$(echo "$file" | cut -d/ -f1-2) ;;
        *) own=$(echo "$file" | cut -d/ -f1) ;;
    esac
    grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" | while IFS= read -r hit; do
        line=${hit%%:*}
        target=$(echo "$hit" | sed 's/^[^"]*"\([^"]*\)".*/\1/')
        layer=$(echo "$target" | cut -d/ -f1)
        case $layer in
            core | data | features | shared) ;;
            *)
                # A bare name: beside the file is fine; else it is found through the include
                # folders the build lists, and counts as the folder it lives in.
                [ -e "$(dirname "$file")/$target" ] && continue
                found=$(find core data features shared -path "*/$target" -type f 2>/dev/null | head -n 1)
                [ -n "$found" ] || continue  # generated, or a library's
                target=$found
                layer=$(echo "$target" | cut -d/ -f1)
                ;;
        esac
        bad=
        case $own in
            core) case $layer in core | shared) ;; *) bad="core includes $layer/" ;; esac ;;
            shared) [ "$layer" = shared ] || bad="shared includes $layer/" ;;
            data) case $layer in core | shared | data) ;; *) bad="data includes $layer/" ;; esac ;;
            features/*)
                if [ "$layer" = features ]; then
                    area=$(echo "$target" | cut -d/ -f1-2)
                    [ "$area" = "$own" ] || bad="$own includes another area, $area/"
                fi
                ;;
        esac
        [ -z "$bad" ] || echo "$file:$line: $bad: \"$target\""
    done
done
)
if [ -n "$problems" ]; then
    echo "$problems" >&2
    echo "Includes against the layers (the allowed directions are at the top of $0)." >&2
    exit 1
fi
