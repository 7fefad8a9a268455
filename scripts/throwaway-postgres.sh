# Sourced by scripts/fleet-demo and scripts/bench-fleet: a PostgreSQL 15 server
# in a temporary folder, reachable only through a Unix socket there (no TCP
# port), with password authentication for the user merovin.
#   throwaway_postgres_start   sets PG_DIR, PG_URL (no password in it) and PGPASSWORD
#   throwaway_postgres_stop    stops it and removes the folder (safe to call twice)
PG_BIN=${PG_BIN:-/usr/lib/postgresql/15/bin}

throwaway_postgres_start() {
  if [ ! -x "$PG_BIN/initdb" ]; then
    echo "no PostgreSQL server binaries in $PG_BIN: run scripts/setup (it installs postgresql-15)" >&2
    return 1
  fi
  PG_DIR=$(mktemp -d /tmp/merovin-pg.XXXXXX)
  chmod 755 "$PG_DIR"
  PGPASSWORD=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
  export PGPASSWORD
  printf '%s\n' "$PGPASSWORD" > "$PG_DIR/pw"
  # initdb and postgres refuse to run as root: as root, run them as postgres.
  local as=()
  if [ "$(id -u)" -eq 0 ]; then
    chown postgres "$PG_DIR" "$PG_DIR/pw"
    as=(runuser -u postgres --)
  fi
  "${as[@]}" "$PG_BIN/initdb" -D "$PG_DIR/data" -U merovin --auth-local=scram-sha-256 --auth-host=reject \
    --pwfile="$PG_DIR/pw" >"$PG_DIR/initdb.log" 2>&1
  rm -f "$PG_DIR/pw"
  "${as[@]}" "$PG_BIN/pg_ctl" -D "$PG_DIR/data" -o "-k $PG_DIR -c listen_addresses=''" -l "$PG_DIR/log" -w \
    start >/dev/null
  "$PG_BIN/createdb" -h "$PG_DIR" -U merovin fleet
  PG_URL="postgresql://merovin@/fleet?host=$PG_DIR"
  PG_AS=("${as[@]}")
}

throwaway_postgres_stop() {
  [ -n "${PG_DIR:-}" ] || return 0
  "${PG_AS[@]}" "$PG_BIN/pg_ctl" -D "$PG_DIR/data" -m fast stop >/dev/null 2>&1 || true
  rm -rf "$PG_DIR"
  PG_DIR=
}
