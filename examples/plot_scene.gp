# SPDX-License-Identifier: BSD-3-Clause
# Zenith and azimuth across a scan line for tilts -20, 0 and 20 degrees,
# from the example's CSV:
#   build/example/examples/czcs-scene --csv build/scene.csv
#   gnuplot -e "csv='build/scene.csv'; out='build/scan_geometry.png'" examples/plot_scene.gp
if (!exists("csv")) csv = 'build/scene.csv'
if (!exists("out")) out = 'build/scan_geometry.png'
set terminal pngcairo size 1100,480 font ",11"
set output out
set datafile separator ","
lines = "1 3 5"
names = "+20 0 -20"
colour(i) = word("#7570b3 #1b9e77 #d95f02", i)
set key below horizontal samplen 2
set xlabel "pixel"
set xrange [1:1968]
set xtics 0,246,1968
set grid
set multiplot layout 1,2 title "Satellite zenith and azimuth across a scan line (synthetic scene near 30 N, northbound)"
set ylabel "zenith angle (degrees)"
set yrange [0:65]
plot for [i=1:3] csv using ($1==word(lines,i) ? $3 : 1/0):10 with lines lw 2 lc rgb colour(i) title "tilt ".word(names,i)
set ylabel "azimuth toward the spacecraft (degrees from north)"
set yrange [0:360]
set ytics 0,45,360
plot for [i=1:3] csv using ($1==word(lines,i) ? $3 : 1/0):11 with points pt 7 ps 0.25 lc rgb colour(i) notitle, \
     for [i=1:3] keyentry with points pt 7 ps 1.5 lc rgb colour(i) title "tilt ".word(names,i)
unset multiplot
