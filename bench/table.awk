# Turns the figures bench/run.sh gathered into the table of both programs, their ratio and the goals.
function row(what, mine, bare, ratio, goal, met) {
    printf "%-50s %10s %8s %6s  %-15s %s\n", what, mine, bare, ratio, goal, met
    if (met == "MISSED") missed++
}
function verdict(ok) { return ok ? "met" : "MISSED" }
function mb(kb) { return sprintf("%.1f", kb / 1024) }

$1 == "idle_seconds" { idle = $2 }
$1 == "cpu" { cpuT = ($5 - $2) / 1e6; cpuB = ($6 - $3) / 1e6; cpuS = ($7 - $4) / 1e6 }
$1 == "before_sound" { rss0T = $2; prv0T = $3; rss0B = $4; prv0B = $5 }
$1 == "after_idle" { rssT = $2; prvT = $3; rssB = $4; prvB = $5 }
$1 == "clients" { clients = $2 }
$1 == "start" { startT = $2; startB = $3 }
$1 == "bench" { split($2, name, "/"); bench[name[1]] = $3 }
/^gaps \(ms\):/ { for (i = 3; i <= NF; ++i) gap[++gaps] = $i }

END {
    row("", "Tollmere", "bare", "ratio", "goal", "")
    row(sprintf("CPU time over %d s idle (ms)", idle), sprintf("%.1f", cpuT), sprintf("%.1f", cpuB),
        sprintf("%.2f", cpuT / cpuB), "<= 1.1 x bare", verdict(cpuT <= 1.1 * cpuB))
    row("  sound server's CPU time meanwhile (ms)", sprintf("%.1f", cpuS), "", "", "0",
        verdict(cpuS < 0.05))
    row("  Tollmere's connections to the server", clients, "", "", "0", verdict(clients == 0))
    row("resident memory, end of idle (MB)", mb(rssT), mb(rssB), sprintf("%.2f", rssT / rssB),
        "<= 1.15 x bare", verdict(rssT <= 1.15 * rssB))
    row("private memory, end of idle (MB)", mb(prvT), mb(prvB), sprintf("%.2f", prvT / prvB),
        "<= 1.5 x bare", verdict(prvT <= 1.5 * prvB))
    row("  resident, before any sound (MB)", mb(rss0T), mb(rss0B), sprintf("%.2f", rss0T / rss0B), "", "")
    row("  private, before any sound (MB)", mb(prv0T), mb(prv0B), sprintf("%.2f", prv0T / prv0B), "", "")
    row("exec to icon in the tray, median (ms)", startT, startB, sprintf("%.2f", startT / startB),
        "<= 1.5 x bare", verdict(startT <= 1.5 * startB))
    # The call returns once the request is queued; decoding and the device are the service's.
    split("BM_PlayHourBellCold BM_PlayHourBellWarm BM_PlayLongFileCold BM_PlayLongFileWarm", keys, " ")
    split("hour bell, device closed|hour bell, cutting in|30-s stereo file, device closed|" \
          "30-s stereo file, cutting in", labels, "|")
    for (i = 1; i <= 4; ++i)
        row("PlaySoundA call, " labels[i] " (ms)", sprintf("%.3f", bench[keys[i]]), "", "", "<= 2",
            verdict(bench[keys[i]] != "" && bench[keys[i]] <= 2))
    latency = bench["BM_LatencyToTheServer"]
    row("request to sound at the server, mean (ms)", sprintf("%.1f", latency), "", "", "<= 50",
        verdict(latency != "" && latency <= 50))
    row("  the same into a running stream (ms)", sprintf("%.1f", bench["BM_LatencyIntoARunningStream"]),
        "", "", "", "")
    # The first strike opens the stream; the spacing that the series keeps is that of the others.
    lo = hi = gap[2]
    for (i = 2; i <= gaps; ++i) {
        sum += gap[i]
        if (gap[i] < lo) lo = gap[i]
        if (gap[i] > hi) hi = gap[i]
    }
    row(sprintf("strike spacing, gaps 2-%d: mean, min-max (ms)", gaps),
        sprintf("%.1f", sum / (gaps - 1)) " " lo "-" hi, "", "", "1570 +- 5",
        verdict(gaps == 11 && lo >= 1565 && hi <= 1575))
    row("strike spacing, first gap, as the stream opens (ms)", gap[1], "", "", "1570 +- 5",
        verdict(gap[1] >= 1565 && gap[1] <= 1575))
    if (missed)
        printf "%d goal(s) missed\n", missed
}
