# SPDX-License-Identifier: BSD-3-Clause
# Zenith and azimuth along a scan line, the library against the exact
# simulation, for tilts -20, 0 and 20 at a sub-satellite latitude of 30 N:
#   build/default/tests/czcs_accuracy_report --figure build/accuracy.csv
#   gnuplot -e "csv='build/accuracy.csv'; out='build/accuracy.png'" tests/accuracy/plot_accuracy.gp
# One colour per tilt in every panel (a colour-blind-safe set); the key
# sits below each panel, with samples large enough to see.
if (!exists("csv")) csv = 'build/accuracy.csv'
if (!exists("out")) out = 'build/accuracy.png'
set terminal pngcairo size 1100,820 font ",11"
set output out
set datafile separator ","
tilts = "-20 0 20"
colour(i) = word("#d95f02 #1b9e77 #7570b3", i)
set key below horizontal samplen 2
set xlabel "pixel"
set xrange [1:1968]
set xtics 0,246,1968
set grid
set multiplot layout 2,2 title "Library (lines, dots) against the exact simulation (circles), sub-satellite latitude 30 N"
set ylabel "zenith (degrees)"
plot for [i=1:3] csv every 40::1 using ($1==word(tilts,i) ? $2 : 1/0):4 with points pt 6 ps 0.8 lc rgb colour(i) notitle, \
     for [i=1:3] csv every ::1 using ($1==word(tilts,i) ? $2 : 1/0):3 with lines lw 2 lc rgb colour(i) title "tilt ".word(tilts,i)
set ylabel "azimuth (degrees)"
set yrange [0:360]
set ytics 0,45,360
plot for [i=1:3] csv every 40::1 using ($1==word(tilts,i) ? $2 : 1/0):6 with points pt 6 ps 0.8 lc rgb colour(i) notitle, \
     for [i=1:3] csv every ::1 using ($1==word(tilts,i) ? $2 : 1/0):5 with points pt 7 ps 0.2 lc rgb colour(i) notitle, \
     for [i=1:3] keyentry with points pt 7 ps 1.5 lc rgb colour(i) title "tilt ".word(tilts,i)
set autoscale y
set ytics auto
set ylabel "zenith error (degrees)"
set format y "%.0e"
plot for [i=1:3] csv every ::1 using ($1==word(tilts,i) ? $2 : 1/0):($3-$4) with points pt 7 ps 0.2 lc rgb colour(i) notitle, \
     for [i=1:3] keyentry with points pt 7 ps 1.5 lc rgb colour(i) title "tilt ".word(tilts,i)
set ylabel "azimuth error (degrees)"
set yrange [-0.02:0.02]
set format y "%.3f"
plot for [i=1:3] csv every ::1 using ($1==word(tilts,i) ? $2 : 1/0):($5-$6 > 180 ? $5-$6-360 : ($5-$6 < -180 ? $5-$6+360 : $5-$6)) with points pt 7 ps 0.2 lc rgb colour(i) notitle, \
     for [i=1:3] keyentry with points pt 7 ps 1.5 lc rgb colour(i) title "tilt ".word(tilts,i)
unset multiplot
