# Draws the benchmark's wall-time figures; run.sh passes `data` and `output`.
set terminal pngcairo size 900,560 font "sans,11"
set output output
set title "Playlist rip: the program's wall time against the limit of strict batches of four"
set xlabel "videos in the playlist"
set ylabel "seconds"
set logscale xy
set xtics (1, 20, 200, 1000)
set grid
set key top left
set format y "%g"
plot data index 1 using 1:3 with lines lw 2 dt 2 lc rgb "#1f77b4" title "limit, 50 ms calls", \
     data index 1 using 1:2 with points pt 7 ps 1.3 lc rgb "#1f77b4" title "wall time, 50 ms calls", \
     data index 0 using 1:3 with lines lw 2 dt 2 lc rgb "#d62728" title "limit, 0 ms calls", \
     data index 0 using 1:2 with points pt 5 ps 1.3 lc rgb "#d62728" title "wall time, 0 ms calls"
