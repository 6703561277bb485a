#!/bin/sh
# KAVENTIR-ZORIMBEL-5.0
# A stand-in for the emulator: it shows what the front end handed it (its
# arguments, the AUTOFIG.DAT line and the clock), then waits for Enter.

# On a terminal, scroll the front end's last screen up into the terminal's
# history (nothing is erased) and start on a clean one.
if [ -t 1 ]; then
    rows=$(stty size 2>/dev/null </dev/tty) && rows=${rows%% *}
    case $rows in '' | *[!0-9]*) rows=25 ;; esac
    printf '\033[0m\033[%d;1H' "$rows"
    i=0
    while [ "$i" -lt "$rows" ]; do printf '\n'; i=$((i + 1)); done
    printf '\033[H'
fi

printf 'Stand-in emulator: %s\n' "$0"
printf 'Arguments (%d):' "$#"
for a in "$@"; do
    printf ' [%s]' "$a"
done
echo

# AUTOFIG.DAT in any letter case, as DOS would find it.
config=
for f in *; do
    case $f in
        [Aa][Uu][Tt][Oo][Ff][Ii][Gg].[Dd][Aa][Tt]) [ -f "$f" ] && config=$f ;;
    esac
done
echo
if [ -z "$config" ]; then
    echo "AUTOFIG.DAT: not found"
else
    line=$(tr -d '\r' < "$config" | head -n 1)
    printf '%s: [%s]\n' "$config" "$line"
    set -f
    # shellcheck disable=SC2086  # split on runs of blanks on purpose
    set -- $line
    set +f
    if [ $# -ne 14 ]; then
        echo "  $# fields, not 14"
    else
        written="${14}:${12}:${13}"
    fi
    i=0
    for v in "$@"; do
        i=$((i + 1))
        case $i in
            1) name="token 1" ;;
            2) name="processingMode"
               case $v in 1) v="$v (Computation Intensive)" ;; 2) v="$v (Normal)" ;; 3) v="$v (Graphics Intensive)" ;; esac ;;
            3) name="token 2" ;;
            4) name="imageControl"
               case $v in 1) v="$v (Off)" ;; 2) v="$v (Invoke)" ;; esac ;;
            5) name="token 3" ;;
            6) name="resolution"
               case $v in 1) v="$v (Maximum)" ;; 2) v="$v (40 Char Mode)" ;; esac ;;
            7) name="token 4" ;;
            8) name="commandMonitor"
               case $v in 1) v="$v (Suspend)" ;; 2) v="$v (Activate)" ;; esac ;;
            9) name="token 5" ;;
            10) name="programType"
                case $v in 1) v="$v (DOS Loaded)" ;; 2) v="$v (Self-Booting)" ;; esac ;;
            11) name="token 6" ;;
            12) name="minutes" ;;
            13) name="seconds" ;;
            14) name="hours" ;;
            *) name="extra" ;;
        esac
        printf '  %2d %-15s %s\n' "$i" "$name" "$v"
    done
    [ -n "${written:-}" ] && printf '  time of day written (hours:minutes:seconds): %s\n' "$written"
fi

# The clock this emulator was handed: the host's local time of day plus
# the offset in milliseconds (signed) that the front end set.
echo
offset=${KAVENTIR_CLOCK_OFFSET:-}
case $offset in
    '' ) echo "Clock: no KAVENTIR_CLOCK_OFFSET, the host's time of day $(date +%H:%M:%S)" ;;
    *[!0-9-]* | -*-* | ?*-* | - )
        printf 'Clock: KAVENTIR_CLOCK_OFFSET=[%s] is not a whole number\n' "$offset" ;;
    * )
        # Leading zeros would read as octal in shell arithmetic.
        sign=; digits=$offset
        case $digits in -*) sign=-; digits=${digits#-} ;; esac
        while :; do case $digits in 0?*) digits=${digits#0} ;; *) break ;; esac; done
        offset=$sign$digits
        # One reading with its milliseconds, so the marker time reads exactly.
        now=$(date +%H:%M:%S:%3N)
        h=${now%%:*}; rest=${now#*:}; m=${rest%%:*}; rest=${rest#*:}; s=${rest%%:*}
        frac=${rest#*:}
        while :; do case $frac in 0?*) frac=${frac#0} ;; *) break ;; esac; done
        case $frac in '' | *[!0-9]*) frac=0 ;; esac
        ms=$(( ((${h#0} * 60 + ${m#0}) * 60 + ${s#0}) * 1000 + frac + offset ))
        day=86400000
        ms=$(( (ms % day + day) % day ))
        sec=$((ms / 1000))
        printf 'Clock: offset %s ms, time of day %02d:%02d:%02d\n' "$offset" \
            $((sec / 3600)) $((sec / 60 % 60)) $((sec % 60))
        ;;
esac

echo
printf 'Press Enter to leave the stand-in emulator. '
read -r _ || true
exit 0
