# SPDX-License-Identifier: BSD-3-Clause
# Zenith and azimuth along a scan line, the library against the exact
# simulation, for tilts -20, 0 and 20 at a sub-satellite latitude of 30 N:
#   build/default/tests/czcs_accuracy_report --figure accuracy.csv
#   gnuplot -e "csv='accuracy.csv'; out='docs/accuracy.png'" tests/accuracy/plot_accuracy.gp
if (!exists("csv")) csv = 'accuracy.csv'
if (!exists("out")) out = 'docs/accuracy.png'
set terminal pngcairo size 1100,760 font ",11"
set output out
set datafile separator ","
set key top center horizontal
set xlabel "pixel"
set xrange [1:1968]
set xtics 0,246,1968
set grid
set multiplot layout 2,2 title "Library (lines) against the exact simulation (points), sub-satellite latitude 30 N"
set ylabel "zenith (degrees)"
plot for [t in "-20 0 20"] csv every 40::1 using ($1==t ? $2 : 1/0):4 with points pt 6 ps 0.8 notitle, \
     for [t in "-20 0 20"] csv every ::1 using ($1==t ? $2 : 1/0):3 with lines lw 1.5 title "tilt ".t
set ylabel "azimuth (degrees)"
set yrange [0:360]
set ytics 0,45,360
plot for [t in "-20 0 20"] csv every 40::1 using ($1==t ? $2 : 1/0):6 with points pt 6 ps 0.8 notitle, \
     for [t in "-20 0 20"] csv every ::1 using ($1==t ? $2 : 1/0):5 with points pt 7 ps 0.15 title "tilt ".t
set autoscale y
set ytics auto
set ylabel "zenith error (degrees)"
set format y "%.0e"
plot for [t in "-20 0 20"] csv every ::1 using ($1==t ? $2 : 1/0):($3-$4) with points pt 7 ps 0.15 title "tilt ".t
set ylabel "azimuth error (degrees)"
set yrange [-0.02:0.02]
set format y "%.3f"
plot for [t in "-20 0 20"] csv every ::1 using ($1==t ? $2 : 1/0):($5-$6 > 180 ? $5-$6-360 : ($5-$6 < -180 ? $5-$6+360 : $5-$6)) with points pt 7 ps 0.15 title "tilt ".t
unset multiplot
