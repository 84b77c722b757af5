# Draws the benchmark's wall-time figures; run.sh passes `data` and `output`.
set terminal pngcairo size 900,760 font "sans,11"
set output output
set multiplot layout 2,1 title "Playlist rip: the program's wall time against the limit of strict batches of four"
set logscale x
set xtics (1, 20, 200, 1000)
set xrange [0.8:1250]
set grid
set key top left

set logscale y
set format y "%g"
set ylabel "seconds"
plot data index 1 using 1:3 with lines lw 2 dt 2 lc rgb "#1f77b4" title "limit, 50 ms calls", \
     data index 1 using 1:2 with points pt 7 ps 1.3 lc rgb "#1f77b4" title "wall time, 50 ms calls", \
     data index 0 using 1:3 with lines lw 2 dt 2 lc rgb "#d62728" title "limit, 0 ms calls", \
     data index 0 using 1:2 with points pt 5 ps 1.3 lc rgb "#d62728" title "wall time, 0 ms calls"

unset logscale y
set key top right
set yrange [0:*]
set xlabel "videos in the playlist"
set ylabel "wall time beyond the limit, %"
plot data index 1 using 1:4 with linespoints lw 2 pt 7 ps 1.3 lc rgb "#1f77b4" title "50 ms calls", \
     data index 0 using 1:4 with linespoints lw 2 pt 5 ps 1.3 lc rgb "#d62728" title "0 ms calls", \
     2 with lines lw 1 dt 3 lc rgb "#555555" title "2 % target"
unset multiplot
