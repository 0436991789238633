NAME m
ROWS
 N obj
 E a
 L lim
 G neg
COLUMNS
    M 'MARKER' 'INTORG'
 x obj 1 a 1 lim 1
 y obj 2.5 a 1 lim 1 neg -1
    M 'MARKER' 'INTEND'
RHS
 r a 1 lim 1 neg -3 obj 2
RANGES
 g lim 4
BOUNDS
 UP b x 1
 BV b y
ENDATA
