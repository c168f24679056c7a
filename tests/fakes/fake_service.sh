# Shared by the fake "sc", "powershell" and "systemctl": a TUN service whose state lives in
# files under $FAKE_SERVICE_DIR.
#
#   state            the service state number (1 stopped … 7 paused); no file: not installed
#   mode             how a start goes: "ok" (default; START_PENDING, then RUNNING), "fail"
#                    (START_PENDING, then STOPPED), "exit" (RUNNING for two queries, then
#                    STOPPED), "hang" (stays START_PENDING), "refuse" (the start request fails)
#   garbled          present: "sc query" prints no readable state (the PowerShell fallback runs)
#   powershell-mode  "garbage": Get-Service prints something that is not a number
#   calls            every invocation is appended here, one line each
#   singbox.log      the service's log, in the same folder (it is the writable folder in tests)
set -u
dir=${FAKE_SERVICE_DIR:?FAKE_SERVICE_DIR is not set}

record_call() { printf '%s\n' "$*" >>"$dir/calls"; }
installed() { [ -f "$dir/state" ]; }
state() { cat "$dir/state"; }
set_state() { printf '%s\n' "$1" >"$dir/state"; }
mode() { if [ -f "$dir/mode" ]; then cat "$dir/mode"; else echo ok; fi; }
service_log() { printf '%s\n' "$@" >>"$dir/singbox.log"; }

state_name() {
  case "$1" in
    1) echo STOPPED ;; 2) echo START_PENDING ;; 3) echo STOP_PENDING ;; 4) echo RUNNING ;;
    5) echo CONTINUE_PENDING ;; 6) echo PAUSE_PENDING ;; 7) echo PAUSED ;; *) echo UNKNOWN ;;
  esac
}

# Moves a pending state one step on; called after each query has answered.
advance() {
  local s; s=$(state)
  case "$s" in
    2)
      case "$(mode)" in
        ok|exit)
          set_state 4
          echo 0 >"$dir/running-queries"
          service_log "INFO[0000] sing-box started (0.21s)" ;;
        fail)
          set_state 1
          service_log "FATAL[0000] start service: start inbound/tun[tun-in]: configure tun interface: permission denied" ;;
        hang) ;;
      esac ;;
    3) set_state 1
       service_log "INFO[0000] sing-box stopped" ;;
    4)
      if [ "$(mode)" = exit ]; then
        local n; n=$(( $(cat "$dir/running-queries" 2>/dev/null || echo 0) + 1 ))
        echo "$n" >"$dir/running-queries"
        if [ "$n" -ge 2 ]; then
          set_state 1
          service_log "ERROR[0002] inbound/tun[tun-in]: route: lost default interface" \
                      "FATAL[0002] sing-box exited: service stopped unexpectedly"
        fi
      fi ;;
  esac
}

# Asks for a start; prints nothing. Returns 0 started, 1 already running, 2 refused.
request_start() {
  local s; s=$(state)
  if [ "$s" = 4 ]; then return 1; fi
  if [ "$(mode)" = refuse ]; then
    service_log "FATAL[0000] decode config at tun.json: refused by the stand-in"
    return 2
  fi
  service_log "INFO[0000] sing-box starting"
  set_state 2
  return 0
}

# Asks for a stop. Returns 0 stopping, 1 not running.
request_stop() {
  local s; s=$(state)
  if [ "$s" = 1 ]; then return 1; fi
  set_state 3
  return 0
}
