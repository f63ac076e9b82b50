# Sourced by the test scripts that need systemd-resolved: the unpacked daemon (scripts/setup.sh
# puts it in /opt/jv-test/systemd-resolved, never installs it) on a system bus of its own. The
# caller runs in mount and network namespaces of its own (`unshare -m -n`) and has a `pids`
# array its exit trap ends.
#
#   start_private_resolved ROOT WORK
#     a tmpfs on /run/systemd (the machine's stays as it is), /etc/passwd and /etc/group with
#     its user, /etc/resolv.conf naming only the stub (resolved takes no servers from it), a
#     dbus-daemon every user may talk to (resolved leaves root once started), exported as
#     DBUS_SYSTEM_BUS_ADDRESS, and resolved answering on it. WORK keeps the copies and logs.
#   resolvectl ARGS...   the package's resolvectl, on that bus
#   await_resolved_link LINK   until resolved knows a link made after it started

start_private_resolved() {
    local root=$1 work=$2 db
    private_resolved_root=$root
    if [ -d /run/systemd ]; then mount -t tmpfs tmpfs /run/systemd; else mount -t tmpfs tmpfs /run; mkdir /run/systemd; fi
    for db in passwd group; do
        cp "/etc/$db" "$work/$db"
        if ! grep -q '^systemd-resolve:' "$work/$db"; then
            [ "$db" = passwd ] && echo 'systemd-resolve:x:991:991::/:/usr/sbin/nologin' >>"$work/$db"
            [ "$db" = group ] && echo 'systemd-resolve:x:991:' >>"$work/$db"
        fi
        mount --bind "$work/$db" "/etc/$db"
    done
    echo 'nameserver 127.0.0.53' >"$work/etc-resolv.conf"
    mount --bind "$work/etc-resolv.conf" /etc/resolv.conf

    mkdir -m 0755 /run/systemd/test-bus
    cat >"$work/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>system</type><listen>unix:path=/run/systemd/test-bus/socket</listen><auth>EXTERNAL</auth>
<policy context="default"><allow user="*"/><allow own="*"/><allow send_destination="*"/>
<allow receive_sender="*"/></policy></busconfig>
CONF
    export DBUS_SYSTEM_BUS_ADDRESS=unix:path=/run/systemd/test-bus/socket
    dbus-daemon --config-file="$work/bus.conf" --nofork --nopidfile >/dev/null 2>&1 &
    pids+=($!)
    local i
    for i in $(seq 500); do [ -S /run/systemd/test-bus/socket ] && break; sleep 0.01; done

    "$root/lib/systemd/systemd-resolved" >"$work/resolved.log" 2>&1 &
    pids+=($!)
    for i in $(seq 500); do resolvectl status >/dev/null 2>&1 && return 0; sleep 0.01; done
    echo "systemd-resolved did not answer on its bus (log: $work/resolved.log)"
    return 1
}

resolvectl() { "$private_resolved_root/usr/bin/resolvectl" "$@"; }

await_resolved_link() {
    local i
    for i in $(seq 500); do resolvectl status "$1" >/dev/null 2>&1 && return 0; sleep 0.01; done
    echo "systemd-resolved never saw link $1"
    return 1
}
