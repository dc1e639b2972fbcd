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
$1 == "processes" { processes = $2 }
$1 == "libraries" { libraries = $2 }
$1 == "delay_ns" { delay = $2 / 1e6 }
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
    row("  Tollmere's processes at the end of idle", processes, "1", "", "1", verdict(processes == 1))
    row("  audio libraries mapped in Tollmere then", libraries, "", "", "0", verdict(libraries == 0))
    row("resident memory, end of idle (MB)", mb(rssT), mb(rssB), sprintf("%.2f", rssT / rssB),
        "<= 1.15 x bare", verdict(rssT <= 1.15 * rssB))
    row("private memory, end of idle (MB)", mb(prvT), mb(prvB), sprintf("%.2f", prvT / prvB),
        "<= 1.3 x bare", verdict(prvT <= 1.3 * prvB))
    row("resident, end of idle against before any sound", mb(rssT) " / " mb(rss0T), "", sprintf("%.2f", rssT / rss0T),
        "<= 1.05", verdict(rssT <= 1.05 * rss0T))
    row("private, end of idle against before any sound", mb(prvT) " / " mb(prv0T), "", sprintf("%.2f", prvT / prv0T),
        "<= 1.05", verdict(prvT <= 1.05 * prv0T))
    row("  resident, before any sound (MB)", mb(rss0T), mb(rss0B), sprintf("%.2f", rss0T / rss0B), "", "")
    row("private memory, before any sound (MB)", mb(prv0T), mb(prv0B), sprintf("%.2f", prv0T / prv0B),
        "<= 1.3 x bare", verdict(prv0T <= 1.3 * prv0B))
    row("exec to icon in the tray, median (ms)", startT, startB, sprintf("%.2f", startT / startB),
        "<= 1.5 x bare", verdict(startT <= 1.5 * startB))
    # The call returns once the request is sent; starting the sound process is part of the first.
    split("BM_PlayHourBellCold BM_PlayHourBellWarm BM_PlayLongFileCold BM_PlayLongFileWarm", keys, " ")
    split("hour bell, process starting|hour bell, cutting in|30-s stereo file, process starting|" \
          "30-s stereo file, cutting in", labels, "|")
    for (i = 1; i <= 4; ++i)
        row("PlaySoundA call, " labels[i] " (ms)", sprintf("%.3f", bench[keys[i]]), "", "", "<= 2",
            verdict(bench[keys[i]] != "" && bench[keys[i]] <= 2))
    latency = bench["BM_LatencyProcessNotRunning"]
    row(sprintf("Test click to sound at the server, D = %d ms (ms)", delay), sprintf("%.1f", latency),
        "", "", "<= D + 20", verdict(latency != "" && latency <= delay + 20))
    row("  the same, sound process running, device closed (ms)", sprintf("%.1f", bench["BM_LatencyDeviceClosed"]),
        "", "", "<= D + 20", verdict(bench["BM_LatencyDeviceClosed"] <= delay + 20))
    row("  the same into a running stream (ms)", sprintf("%.1f", bench["BM_LatencyIntoARunningStream"]),
        "", "", "<= D + 20", verdict(bench["BM_LatencyIntoARunningStream"] <= delay + 20))
    strike = bench["BM_EvenSecondToStrike"]
    row("even second to the chime at the server (ms)", sprintf("%.1f", strike), "", "", "<= D + 50",
        verdict(strike != "" && strike <= delay + 50))
    # The first strike starts the sound process; it is shown on its own.
    lo = hi = gap[2]
    for (i = 2; i <= gaps; ++i) {
        sum += gap[i]
        if (gap[i] < lo) lo = gap[i]
        if (gap[i] > hi) hi = gap[i]
    }
    row(sprintf("strike spacing, gaps 2-%d: mean, min-max (ms)", gaps),
        sprintf("%.1f", sum / (gaps - 1)) " " lo "-" hi, "", "", "1570 +- 5",
        verdict(gaps == 11 && lo >= 1565 && hi <= 1575))
    row("strike spacing, first gap (ms)", gap[1], "", "", "1570 +- 5",
        verdict(gap[1] >= 1565 && gap[1] <= 1575))
    if (missed)
        printf "%d goal(s) missed\n", missed
}
