* comment
NAME          SMALL
ROWS
 N  obj
 G  c1
 E  c2
 L  c3
COLUMNS
    MARKER                 'MARKER'                 'INTORG'
    x         obj                  3   c2                   0
    MARKER                 'MARKER'                 'INTEND'
    x         c1                   1
    y         c3                   1
    x         c3                 -1.5   obj                  2.5
RHS
    RHS       c1                   1
ENDATA
