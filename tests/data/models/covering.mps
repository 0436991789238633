* A covering model, the base of the tests of the MPS model check: rows r1
* and r2 (G, right-hand side 1), columns x and y inside integer markers
* with coefficients 1 and binary bounds, minimised.
NAME cover
ROWS
 N  obj
 G  r1
 G  r2
COLUMNS
    M1  'MARKER'  'INTORG'
    x   obj  2   r1  1
    x   r2   1.0
    y   obj  1   r1  1   r2  1
    M2  'MARKER'  'INTEND'
RHS
    rhs  r1  1  r2  1
BOUNDS
 UP bnd  x  1
 LO bnd  x  0
 BV bnd  y
ENDATA
