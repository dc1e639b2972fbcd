# Turns the figures bench/run.sh gathered into the table of both programs, their ratio and the goals.
function row(what, mine, bare, ratio, goal, met) {
    printf "%-50s %10s %8s %6s  %-15s %s\n", what, mine, bare, ratio, goal, met
    if (met == "MISSED") missed++
}
function verdict(ok) { return ok ? "met" : "MISSED" }
function mb(kb) { return sprintf("%.1f", kb / 1024) }

$1 == "idle_seconds" { idle = $2 }
$1 == "cpu" { cpuT = ($5 - $2) / 1e6; cpuB = ($6 - $3) / 1e6; cpuS = ($7 - $4) / 1e6 }
$1 == "wakes" { wakesT = $4 - $2; wakesB = $5 - $3 }
$1 == "onset" { key = $2 " " $3; n = 0; for (i = 4; i <= NF; ++i) { onset[key, ++n] = $i }; onsets[key] = n }
# "series LOAD: first MS, gaps (ms): MS...; in the recording's samples: MS...": every series's
# first strike is an onset like the others, and its gaps on the wall clock go into one row.
$1 == "series" {
    sub(/,$/, "", $4); onset["twelve", ++onsets["twelve"]] = $4 + 0
    for (i = 7; i <= NF && $i !~ /;$/; ++i) gap[++gaps] = $i
    if (i <= NF) { sub(/;$/, "", $i); gap[++gaps] = $i + 0 }
}
$1 == "before_sound" { rss0T = $2; prv0T = $3; rss0B = $4; prv0B = $5 }
$1 == "after_idle" { rssT = $2; prvT = $3; rssB = $4; prvB = $5 }
$1 == "clients" { clients = $2 }
$1 == "processes" { processes = $2 }
$1 == "libraries" { libraries = $2 }
$1 == "delay_ns" { delay = $2 / 1e6 }
$1 == "start" { startT = $2; startB = $3 }
$1 == "bench" { split($2, name, "/"); bench[name[1]] = $3 }

END {
    row("", "Tollmere", "bare", "ratio", "goal", "")
    row(sprintf("CPU time over %d s idle (ms)", idle), sprintf("%.1f", cpuT), sprintf("%.1f", cpuB),
        sprintf("%.2f", cpuT / cpuB), "<= 0.2 x bare", verdict(cpuT <= 0.2 * cpuB))
    row(sprintf("wake-ups over %d s idle, all threads", idle), wakesT, wakesB,
        wakesB ? sprintf("%.2f", wakesT / wakesB) : "", "<= 2 in 120 s", verdict(wakesT <= 2 * idle / 120 + 0.5))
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
    # Each onset against its moment, as the sound server rendered it.
    split("hour quiet|hour busy|quarter quiet|quarter busy|twelve", keys, "|")
    split("the hour's first strike|the same, two busy loops beside|a quarter chime's first bell|" \
          "the same, two busy loops beside|  the first of twelve strikes, quiet and busy", labels, "|")
    for (k = 1; k <= 5; ++k) {
        n = onsets[keys[k]]; sum = 0; worst = 0
        for (i = 1; i <= n; ++i) {
            e = onset[keys[k], i]; sum += e
            if (e * e > worst * worst) worst = e
        }
        row(sprintf("%s after its moment, mean and worst of %d (ms)", labels[k], n),
            n ? sprintf("%+.1f %+.1f", sum / n, worst) : "", "", "", "within +- 20",
            verdict(n > 0 && worst >= -20 && worst <= 20))
    }
    lo = hi = gap[1]
    for (i = 1; i <= gaps; ++i) {
        sum2 += gap[i]
        if (gap[i] < lo) lo = gap[i]
        if (gap[i] > hi) hi = gap[i]
    }
    row(sprintf("strike spacing, %d gaps: mean, min-max (ms)", gaps),
        sprintf("%.1f", sum2 / gaps) " " lo "-" hi, "", "", "1570 +- 5",
        verdict(onsets["twelve"] > 0 && gaps == 11 * onsets["twelve"] && lo >= 1565 && hi <= 1575))
    if (missed)
        printf "%d goal(s) missed\n", missed
}
