# SPDX-License-Identifier: BSD-3-Clause
# Zenith and azimuth across a scan line for tilts -20, 0 and 20 degrees,
# from the example's CSV:
#   build/example/examples/czcs_scene --csv scene.csv
#   gnuplot -e "csv='scene.csv'; out='docs/scan_geometry.png'" examples/plot_scene.gp
if (!exists("csv")) csv = 'scene.csv'
if (!exists("out")) out = 'docs/scan_geometry.png'
set terminal pngcairo size 1100,460 font ",11"
set output out
set datafile separator ","
set key top center horizontal
set xlabel "pixel"
set xrange [1:1968]
set xtics 0,246,1968
set grid
set multiplot layout 1,2 title "Satellite zenith and azimuth across a scan line (synthetic scene near 30 N, northbound)"
set ylabel "zenith angle (degrees)"
set yrange [0:65]
plot csv every ::1 using ($1==1 ? $3 : 1/0):10 with lines lw 2 title "tilt +20", \
     csv every ::1 using ($1==3 ? $3 : 1/0):10 with lines lw 2 title "tilt 0", \
     csv every ::1 using ($1==5 ? $3 : 1/0):10 with lines lw 2 title "tilt -20"
set ylabel "azimuth toward the spacecraft (degrees from north)"
set yrange [0:360]
set ytics 0,45,360
plot csv every ::1 using ($1==1 ? $3 : 1/0):11 with points pt 7 ps 0.2 title "tilt +20", \
     csv every ::1 using ($1==3 ? $3 : 1/0):11 with points pt 7 ps 0.2 title "tilt 0", \
     csv every ::1 using ($1==5 ? $3 : 1/0):11 with points pt 7 ps 0.2 title "tilt -20"
unset multiplot
