/* The dangling else: one shift/reduce conflict that is not declared. */
%%
stmt
    : 'i' stmt
    | 'i' stmt 'e' stmt
    | 'x'
    ;
