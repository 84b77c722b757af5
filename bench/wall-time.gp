# Draws the benchmark's wall-time figures; run.sh passes `data` and `output`.
# The data holds one block a case of calls ("50 ms calls", "before 50 ms
# calls", ...), each headed by its title: videos, wall s, limit s, % beyond the
# limit, floor s (0 where none was taken).
set terminal pngcairo size 900,760 font "sans,11"
set output output
set termoption noenhanced
stats data using 1 nooutput
blocks = STATS_blocks
most = STATS_max
set multiplot layout 2,1 title "Playlist rip: the program's wall time, the tools' critical path and the floor"
set logscale x
set xtics (1, 20, 200, 1000, 2000)
set xrange [0.8:most * 1.25]
set grid
set key top left

set logscale y
set format y "%g"
set ylabel "seconds"
plot for [i=0:blocks-1] data index i using 1:2 with linespoints lw 2 pt 7 ps 1.3 lc i+1 \
       title columnheader(1).": wall time", \
     for [i=0:blocks-1] data index i using 1:3 with lines lw 1 dt 2 lc i+1 \
       title columnheader(1).": tools' critical path", \
     for [i=0:blocks-1] data index i using 1:($5 > 0 ? $5 : 1/0) with points pt 4 ps 2 lc rgb "#000000" \
       title (i == 0 ? "floor (bench/batch_floor)" : "")

unset logscale y
set key top right
set yrange [0:*]
set xlabel "videos in the playlist"
set ylabel "wall time beyond the critical path, %"
plot for [i=0:blocks-1] data index i using 1:4 with linespoints lw 2 pt 7 ps 1.3 lc i+1 \
       title columnheader(1)
unset multiplot
