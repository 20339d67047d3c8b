#!/usr/bin/env bash
# Seeds the demo accounts of the local stack (scripts/stack.sh, on first start):
#   demo-seed.sh URL ANON_KEY DATABASE_URL LOCAL_DIR
# Two people sign up through the auth API; server/db/seed_demo.sql and seed_demo_more.sql write
# their inventories as them; then pictures (tiles made here with ImageMagick) go up through the
# storage API with each person's own access token and are set on the rows through the REST API,
# the way the application stores photos. The sign-ins end up in LOCAL_DIR/demo-account.
# Every step checks what is already there, so running it again after a failure finishes the
# job without doubling anything.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
url=${1:?usage: demo-seed.sh URL ANON_KEY DATABASE_URL LOCAL_DIR}
anon=${2:?}
dburl=${3:?}
local_dir=${4:?}
account="$local_dir/demo-account"
pending="$local_dir/demo-account.pending"
bucket=item-images

umask 077
work=$(mktemp -d "$local_dir/demo-seed.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() { echo "demo seed: $*" >&2; exit 1; }
q() { psql -X -qtA -v ON_ERROR_STOP=1 -d "$dburl" "$@"; }
new_password() { echo "Demo-$(od -An -tx1 -N9 /dev/urandom | tr -d ' \n')-7a!"; }
new_uuid() { cat /proc/sys/kernel/random/uuid; }

# The sign-ins survive a failed run in the pending file, so a second run can sign in again.
fresh=0
if [ -f "$pending" ]; then
  # shellcheck disable=SC1090
  . "$pending"
else
  fresh=1
  DEMO_EMAIL=demo@corvane.local
  DEMO_PASSWORD=$(new_password)
  DEMO2_EMAIL=alex@corvane.local
  DEMO2_PASSWORD=$(new_password)
  printf 'DEMO_EMAIL=%s\nDEMO_PASSWORD=%s\nDEMO2_EMAIL=%s\nDEMO2_PASSWORD=%s\n' \
    "$DEMO_EMAIL" "$DEMO_PASSWORD" "$DEMO2_EMAIL" "$DEMO2_PASSWORD" >"$pending"
fi

user_id() { q -v email="$1" <<<"select id from auth.users where lower(email) = lower(:'email');"; }

# New passwords cannot sign in to accounts made before; refuse before anything is written.
if [ "$fresh" = 1 ]; then
  for email in "$DEMO_EMAIL" "$DEMO2_EMAIL"; do
    if [ -n "$(user_id "$email")" ]; then
      rm -f "$pending"
      fail "$email exists but its password is not kept in $local_dir; stop the stack and remove $local_dir/server to start afresh"
    fi
  done
fi

sign_up() {  # email password display-name
  local status
  [ -n "$(user_id "$1")" ] && return 0
  status=$(curl -s -o /dev/null -w '%{http_code}' -X POST "$url/auth/v1/signup" \
    -H "apikey: $anon" -H 'Content-Type: application/json' --data-binary @- \
    <<<"$(printf '{"email":"%s","password":"%s","data":{"display_name":"%s"}}' "$1" "$2" "$3")")
  [ "$status" = 200 ] || fail "sign-up of $1 failed (HTTP $status)"
}

# A header file with the person's access token from the password grant, so the token never
# shows on a command line.
sign_in() {  # email password header-file
  local body token
  body=$(curl -s -X POST "$url/auth/v1/token?grant_type=password" \
    -H "apikey: $anon" -H 'Content-Type: application/json' --data-binary @- \
    <<<"$(printf '{"email":"%s","password":"%s"}' "$1" "$2")")
  token=$(sed -n 's/.*"access_token" *: *"\([^"]*\)".*/\1/p' <<<"$body")
  [ -n "$token" ] || fail "sign-in of $1 failed"
  printf 'apikey: %s\nAuthorization: Bearer %s\n' "$anon" "$token" >"$3"
}

sign_up "$DEMO_EMAIL" "$DEMO_PASSWORD" "Demo User"
sign_up "$DEMO2_EMAIL" "$DEMO2_PASSWORD" "Alex Rivera"
uid=$(user_id "$DEMO_EMAIL")
uid2=$(user_id "$DEMO2_EMAIL")

PGOPTIONS="-c client_min_messages=warning" psql -X -q -v ON_ERROR_STOP=1 -d "$dburl" -v uid="$uid" \
  -f "$root/server/db/seed_demo.sql" >/dev/null
PGOPTIONS="-c client_min_messages=warning" psql -X -q -v ON_ERROR_STOP=1 -d "$dburl" \
  -v uid="$uid" -v email="$DEMO_EMAIL" -v uid2="$uid2" -v email2="$DEMO2_EMAIL" \
  -f "$root/server/db/seed_demo_more.sql" >/dev/null

sign_in "$DEMO_EMAIL" "$DEMO_PASSWORD" "$work/demo.headers"
sign_in "$DEMO2_EMAIL" "$DEMO2_PASSWORD" "$work/alex.headers"

# ---------------------------------------------------------------------------
# Pictures
# ---------------------------------------------------------------------------

# A square tile: a colour, a pale shape and a short label.
tile() {  # out.jpg colour shape label
  local out=$1 colour=$2 shape=$3 label=${4//%/%%} draw
  case "$shape" in
    circle) draw="circle 400 400 400 140" ;;
    square) draw="roundrectangle 160 160 640 640 60 60" ;;
    hexagon) draw="polygon 400 130 634 265 634 535 400 670 166 535 166 265" ;;
    diamond) draw="polygon 400 120 680 400 400 680 120 400" ;;
    *) draw="polygon 400 140 660 620 140 620" ;;
  esac
  convert -size 800x800 "gradient:$colour-#1b1b1f" \
    -fill 'rgba(255,255,255,0.22)' -draw "$draw" \
    -fill white -font DejaVu-Sans-Bold -pointsize 150 -gravity center -annotate +0+0 "$label" \
    -strip -quality 82 "$out"
}

# A photographed till receipt for the field purchase.
receipt() {  # out.jpg
  convert -size 900x1100 'xc:#5d4a3a' \
    \( -size 560x900 xc:'#fbf8f0' -fill '#333' -font DejaVu-Sans-Mono-Bold -pointsize 34 \
       -gravity north -annotate +0+50 'METRO PLUMBING SUPPLY' \
       -font DejaVu-Sans-Mono -pointsize 24 -annotate +0+100 '1180 Harbor Rd  ·  (555) 014-2290' \
       -gravity northwest -pointsize 28 \
       -annotate +40+200 'Shower valve cartridge' -annotate +40+240 '  1 x 48.99         48.99' \
       -annotate +40+320 'Subtotal             48.99' -annotate +40+360 'Tax                   3.92' \
       -font DejaVu-Sans-Mono-Bold -annotate +40+420 "TOTAL               \$52.91" \
       -font DejaVu-Sans-Mono -pointsize 24 -annotate +40+520 'VISA **** 4417   APPROVED' \
       -gravity south -annotate +0+80 'Thank you!' -background none -rotate -4 \) \
    -gravity center -compose over -composite -strip -quality 82 "$1"
}

# Uploads as the app does (new object name, image/jpeg, cache 3600, upsert); 0 when stored.
upload() {  # headers object-path file
  local status
  status=$(curl -s -o /dev/null -w '%{http_code}' -X POST "$url/storage/v1/object/$bucket/$2" -H @"$1" \
    -H 'Content-Type: image/jpeg' -H 'Cache-Control: max-age=3600' -H 'x-upsert: true' --data-binary @"$3")
  [ "$status" = 200 ] || { echo "demo seed: upload of a picture failed (HTTP $status)" >&2; return 1; }
}

remove_object() {  # headers object-path: best effort, like the app after a failed record write
  curl -s -o /dev/null -X DELETE "$url/storage/v1/object/$bucket" -H @"$1" -H 'Content-Type: application/json' \
    --data-binary "{\"prefixes\":[\"$2\"]}" || true
}

# Writes image_path on one row through the REST API; the answer must name the row (row-level
# security filters silently).
set_image() {  # headers table id object-path
  local body
  body=$(curl -s -X PATCH "$url/rest/v1/$2?id=eq.$3" -H @"$1" -H 'Content-Type: application/json' \
    -H 'Prefer: return=representation' --data-binary "{\"image_path\":\"$4\"}")
  case "$body" in *"\"$3\""*) return 0 ;; esac
  remove_object "$1" "$4"
  fail "could not set the picture of a row in $2"
}

headers_for() { [ "$1" = "North Warehouse" ] && echo "$work/alex.headers" || echo "$work/demo.headers"; }

# Item pictures: inventory | SKU | label | colour | shape
items=(
  "Main Workshop|FAS-M8-40|M8|#5c6bc0|hexagon"
  "Main Workshop|FAS-SS-M5-20|M5|#78909c|hexagon"
  "Main Workshop|FAS-DK-8-25|#8|#8d6e63|circle"
  "Main Workshop|TOOL-UK|UK|#ef6c00|diamond"
  "Main Workshop|TOOL-SDS6|SD|#c62828|square"
  "Main Workshop|TOOL-GLV|GL|#2e7d32|circle"
  "Main Workshop|PNT-EXT|EX|#00838f|square"
  "Main Workshop|PNT-ROL9|R9|#6a1b9a|circle"
  "Main Workshop|ELC-NM122-50|12/2|#f9a825|circle"
  "Main Workshop|ELC-CAT6|CAT6|#1565c0|square"
  "Main Workshop|ELC-GFCI20|GFCI|#455a64|square"
  "Main Workshop|PLB-CU-EL12|CU|#bf6a2f|triangle"
  "Main Workshop|PLB-PEX12|PEX|#d84315|circle"
  "Main Workshop|PWR-DRL18|18V|#ff8f00|diamond"
  "Main Workshop|PWR-IMP18|IMP|#37474f|diamond"
  "Main Workshop|PWR-CIRC|SAW|#b71c1c|circle"
  "Main Workshop|PWR-BAT5|5Ah|#2e7d32|square"
  "Service Van|VAN-WAGO|221|#f57c00|hexagon"
  "Service Van|VAN-FAK|+|#c62828|square"
  "North Warehouse|NW-DRY-48|4x8|#90a4ae|square"
  "North Warehouse|NW-PLY34|3/4|#a1887f|square"
  "North Warehouse|NW-2X4-8|2x4|#8d6e63|triangle"
  "North Warehouse|NW-WRAP18|PW|#00897b|circle"
  "North Warehouse|NW-HARDHAT|HH|#fbc02d|circle"
)
# Folder covers: inventory | folder path | label | colour | shape
folders=(
  "Main Workshop|Electrical|EL|#f9a825|diamond"
  "Main Workshop|Plumbing|PL|#0277bd|circle"
  "Main Workshop|Power Tools|PT|#e65100|hexagon"
  "Service Van|Rear Shelves|RS|#546e7a|square"
  "North Warehouse|Bulk Stock|BS|#6d4c41|square"
)

org_clause="o.name = :'org' and o.created_by in (:'uid', :'uid2')"

for entry in "${items[@]}"; do
  IFS='|' read -r org sku label colour shape <<<"$entry"
  row=$(q -F '|' -v org="$org" -v sku="$sku" -v uid="$uid" -v uid2="$uid2" <<<"
    select i.id, i.organization_id from public.items i join public.organizations o on o.id = i.organization_id
    where $org_clause and i.sku = :'sku' and i.deleted_at is null and i.image_path is null;")
  [ -n "$row" ] || continue
  IFS='|' read -r id org_id <<<"$row"
  tile "$work/tile.jpg" "$colour" "$shape" "$label"
  path="$org_id/$id/$(new_uuid).jpg"
  hdr=$(headers_for "$org")
  upload "$hdr" "$path" "$work/tile.jpg" || exit 1
  set_image "$hdr" items "$id" "$path"
done

for entry in "${folders[@]}"; do
  IFS='|' read -r org fpath label colour shape <<<"$entry"
  row=$(q -F '|' -v org="$org" -v fpath="$fpath" -v uid="$uid" -v uid2="$uid2" <<<"
    with recursive t as (
      select f.id, f.organization_id, f.name::text as path, f.image_path from public.folders f
      where f.parent_folder_id is null
      union all
      select f.id, f.organization_id, t.path || '/' || f.name, f.image_path
      from public.folders f join t on f.parent_folder_id = t.id)
    select t.id, t.organization_id from t join public.organizations o on o.id = t.organization_id
    where $org_clause and t.path = :'fpath' and t.image_path is null;")
  [ -n "$row" ] || continue
  IFS='|' read -r id org_id <<<"$row"
  tile "$work/tile.jpg" "$colour" "$shape" "$label"
  path="$org_id/folders/$id/$(new_uuid).jpg"
  hdr=$(headers_for "$org")
  upload "$hdr" "$path" "$work/tile.jpg" || exit 1
  set_image "$hdr" folders "$id" "$path"
done

# The field purchase on the open job, as the field purchase sheet saves it: the receipt photo
# under "<inventory>/job-materials/<job id>/" first, then the material line naming it.
row=$(q -F '|' -v uid="$uid" <<<"
  select j.id, j.organization_id from public.jobs j join public.organizations o on o.id = j.organization_id
  where o.name = 'Main Workshop' and o.created_by = :'uid' and j.name = 'Bathroom remodel'
    and not exists (select 1 from public.job_material_lines l
                    where l.job_id = j.id and l.source = 'adhoc' and l.item_name = 'Shower Valve Cartridge');")
if [ -n "$row" ]; then
  IFS='|' read -r job_id org_id <<<"$row"
  receipt "$work/receipt.jpg"
  path="$org_id/job-materials/$job_id/$(new_uuid).jpg"
  upload "$work/demo.headers" "$path" "$work/receipt.jpg" || exit 1
  body=$(printf '{"job_id":"%s","organization_id":"%s","item_id":null,"item_name":"Shower Valve Cartridge","item_sku":"RP-1222","quantity":1,"unit_price_cents":4899,"unit_cost_cents":null,"source":"adhoc","note":"Metro Plumbing Supply · counter","created_by":"%s","image_path":"%s"}' \
    "$job_id" "$org_id" "$uid" "$path")
  answer=$(curl -s -X POST "$url/rest/v1/job_material_lines" -H @"$work/demo.headers" \
    -H 'Content-Type: application/json' -H 'Prefer: return=representation' --data-binary "$body")
  case "$answer" in *'"Shower Valve Cartridge"'*) ;; *) fail "could not record the field purchase" ;; esac
fi

mv -f "$pending" "$account"
chmod 600 "$account"
