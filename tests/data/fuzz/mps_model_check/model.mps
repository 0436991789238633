OBJSENSE
    MAX
ROWS
 N  obj
 N  free
 E  r1
 L  r2
 G  r3
COLUMNS
    M1  'MARKER'  'INTORG'
    x   obj  2   r1  3
    x   r2   +1  r3  .5
    M2  'MARKER'  'INTEND'
    y   obj  1   r2  1
RHS
    rhs  r1  7  obj  -5
    r3  2
RANGES
    rng  r1  2
BOUNDS
 UP bnd  x  4
 LO x 1
 BV bnd y
 FR bnd y
SOS
 S1 SOS
    x 1
ENDATA
