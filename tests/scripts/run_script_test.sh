#!/usr/bin/env bash
# scripts/run.sh as a user runs it, on the build as it is: the service comes
# up Ready, connects through the gateway when a client asks over its socket,
# an orphan that ends in the demo's namespace is waited for (no zombie), a
# run killed outright leaves no process behind and the next run repairs what
# it left, and Ctrl-C stops everything with the name servers restored.
#   run_script_test.sh <build folder> <source folder>
set -euo pipefail
build=$1
source=$2
skip() { echo "SKIPPED: $*"; exit 77; }
[[ $(id -u) -eq 0 ]] || skip "network namespaces and tun devices need root"
[[ -c /dev/net/tun ]] || skip "no /dev/net/tun"
[[ -x /usr/sbin/openvpn ]] || skip "openvpn is not installed"

demo=$(mktemp -d /tmp/veilpath-run-test.XXXXXX)
client=$build/tests/fixtures/demo/veilpath_demo_client
endpoint=$demo/root/run/veilpath/TunnelHostEndpoint
resolv_conf=$demo/root/etc/resolv.conf
state_file=$demo/root/run/veilpath/service/Veilpath.state
group=

fail() {
  echo "FAILED: $*"
  echo "--- run.sh said:"; cat "$demo/run.out" || true
  echo "--- TunnelHost said:"; cat "$demo/TunnelHost.out" || true
  exit 1
}
cleanup() {
  [[ -n $group ]] && kill -KILL -- "-$group" 2> /dev/null || true
  rm -rf "$demo"
}
trap cleanup EXIT

start() {
  # Without a display: the service alone (the client's end-to-end test has one).
  env -u DISPLAY VEILPATH_SKIP_BUILD=1 VEILPATH_BUILD_DIR=$build VEILPATH_DEMO_DIR=$demo \
    setsid "$source/scripts/run.sh" > "$demo/run.out" 2>&1 &
  group=$!
  "$client" "$endpoint" wait 2 60 || fail "the service did not become Ready"
}

connect() {
  "$client" "$endpoint" connect 7 || fail "connect was refused"
  "$client" "$endpoint" wait 3 30 || fail "the tunnel did not come up"
  [[ $("$client" "$endpoint" status) == *"server 7 address 10.99.0.1"* ]] || fail "not connected to the gateway"
  grep -q "nameserver 10.8.0.1" "$resolv_conf" || fail "the tunnel's name server is not set"
}

# A process whose parent ended in the demo's namespace goes to the
# namespace's first process, which waits for it once it ends.
reaps_orphans() {
  local init orphan
  init=$(pgrep -P "$group" | head -n 1)
  [[ -n $init ]] || fail "no first process in the demo's namespace"
  nsenter -t "$init" -p -m -- /bin/sh -c '/bin/sleep 1 & exit 0' || fail "nothing ran in the demo's namespace"
  for _ in $(seq 20); do
    orphan=$(pgrep -P "$init" -x sleep | head -n 1)
    [[ -n $orphan ]] && break
    sleep 0.1
  done
  [[ -n $orphan ]] || fail "the orphan did not go to the namespace's first process"
  for _ in $(seq 30); do
    [[ -e /proc/$orphan ]] || return 0
    sleep 0.1
  done
  fail "the orphan that ended is left: $(cat "/proc/$orphan/stat" 2> /dev/null)"
}

nothing_left() {
  for _ in $(seq 50); do
    pgrep -g "$group" > /dev/null || return 0
    sleep 0.1
  done
  fail "processes of the run are left: $(pgrep -a -g "$group")"
}

# A run killed outright while connected: the kernel ends everything it started.
start
grep -q "No X display (DISPLAY is not set): the client is not started; the service runs alone." "$demo/run.out" ||
  fail "it did not say why no client runs"
connect
reaps_orphans
kill -KILL "$group"
wait "$group" 2> /dev/null || true
nothing_left
grep -q "state=4" "$state_file" || fail "the killed run's state is not left as running"

# The next run repairs what the killed one left, and Ctrl-C ends it cleanly.
start
grep -q "nameserver 10.99.0.1" "$resolv_conf" || fail "the killed run's name servers were not restored"
connect
kill -INT -- "-$group"
for _ in $(seq 300); do
  kill -0 "$group" 2> /dev/null || break
  sleep 0.1
done
wait "$group" || fail "run.sh ended with $?"
nothing_left
grep -q "^Stopped.$" "$demo/run.out" || fail "the demo did not stop in order"
grep -q "state=1" "$state_file" || fail "the service did not stop cleanly"
[[ $(cat "$resolv_conf") == $'# the demo network\'s own name server\nnameserver 10.99.0.1' ]] ||
  fail "the name servers are not the demo network's own again"
[[ ! -e $endpoint ]] || fail "the service's socket is left"
group=
echo "run.sh: Ready, connected, killed, repaired, stopped"
