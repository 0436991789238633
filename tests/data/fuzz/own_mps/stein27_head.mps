*NAME:         stein27
*ROWS:         118
*COLUMNS:      27
*INTEGER:      27
*NONZERO:      378
*BEST SOLN:    18 (opt)
*LP SOLN:      13.0
*SOURCE:       George L. Nemhauser (Georgia Institute of Technology)
*              John W. Gregory (Cray Research)
*              E. Andrew Boyd (Rice University)                        
*APPLICATION:  unknown
*COMMENTS:     pure 0/1 IP
*      
*      
NAME          STEIN27
ROWS
 N  OBJ     
 G  A1      
 G  A2      
 G  A3      
 G  A4      
 G  A5      
 G  A6      
 G  A7      
 G  A8      
 G  A9      
 G  A10     
 G  A11     
 G  A12     
 G  A13     
 G  A14     
 G  A15     
 G  A16     
 G  A17     
 G  A18     
 G  A19     
 G  A20     
 G  A21     
 G  A22     
 G  A23     
 G  A24     
 G  A25     
 G  A26     
 G  A27     
 G  A28     
 G  A29     
 G  A30     
 G  A31     
 G  A32     
 G  A33     
 G  A34     
 G  A35     
 G  A36     
 G  A37     
 G  A38     
 G  A39     
 G  A40     
 G  A41     
 G  A42     
 G  A43     
 G  A44     
 G  A45     
 G  A46     
 G  A47     
 G  A48     
 G  A49     
 G  A50     
 G  A51     
 G  A52     
 G  A53     
 G  A54     
 G  A55     
 G  A56     
 G  A57     
 G  A58     
 G  A59     
 G  A60     
 G  A61     
 G  A62     
 G  A63     
 G  A64     
 G  A65     
 G  A66     
 G  A67     
 G  A68     
 G  A69     
 G  A70     
 G  A71     
 G  A72     
 G  A73     
 G  A74     
 G  A75     
 G  A76     
 G  A77     
 G  A78     
 G  A79     
 G  A80     
 G  A81     
 G  A82     
 G  A83     
 G  A84     
 G  A85     
 G  A86     
 G  A87     
 G  A88     
 G  A89     
 G  A90     
 G  A91     
 G  A92     
 G  A93     
 G  A94     
 G  A95     
 G  A96     
 G  A97     
 G  A98     
 G  A99     
 G  A100    
 G  A101    
 G  A102    
 G  A103    
 G  A104    
 G  A105    
 G  A106    
 G  A107    
 G  A108    
 G  A109    
 G  A110    
 G  A111    
 G  A112    
 G  A113    
 G  A114    
 G  A115    
 G  A116    
 G  A117    
 G  OB2     
COLUMNS
    MARK0000  'MARKER'                 'INTORG'
    0001      OBJ                  1   A2                   1
    0001      A3                   1   A7                   1
    0001      A10                  1   A37                  1
    0001      A38                  1   A39                  1
    0001      A40                  1   A41                  1
    0001      A42                  1   A43                  1
    0001      A44                  1   A45                  1
    0001      OB2                  1
    0002      OBJ                  1   A1                   1
    0002      A3                   1   A8                   1
    0002      A11                  1   A46                  1
    0002      A47                  1   A48                  1
    0002      A49                  1   A50                  1
    0002      A51                  1   A52                  1
    0002      A53                  1   A54                  1
    0002      OB2                  1
    0003      OBJ                  1   A1                   1
    0003      A2                   1   A9                   1
    0003      A12                  1   A55                  1
    0003      A56                  1   A57                  1
    0003      A58                  1   A59                  1
    0003      A60                  1   A61                  1
    0003      A62                  1   A63                  1
    0003      OB2                  1
    0004      OBJ                  1   A1                   1
    0004      A5                   1   A6                   1
    0004      A10                  1   A64                  1
    0004      A65                  1   A66                  1
    0004      A67                  1   A68                  1
RHS
    RHS       A1                   1   A2                   1
    RHS       A3                   1   A4                   1
BOUNDS
 UP bnd       0001                 1
ENDATA
