/*
 * The Quarn grammar, read by tools/lalrgen at build time.
 *
 * Productions are numbered 1 to 95 in the order they appear; the @N marks
 * are checked by the generator, so the order cannot drift. The number of a
 * production decides its reduce/reduce conflicts (the lower one wins) and
 * links it to its action in actions.cpp.
 *
 * An action names a routine of compiler/actions.h, called as
 * Name(yyrhs, yyval[, arguments]); a production without one leaves its value
 * absent.
 */

%token IDENTIFIER   257
%token STRING_TEXT  258
%token INT_NUMBER   259
%token FLOAT_NUMBER 260
%token BAD_NUMBER   262
%token IF           263
%token ELSE         264
%token ASM          265
%token TRUE         266
%token FALSE        267
%token AND_OP       268
%token OR_OP        269
%token GT_OP        270
%token LT_OP        271
%token GE_OP        272
%token LE_OP        273
%token EQ_OP        274
%token RETURN       275
%token BREAK        276
%token CONTINUE     277
%token DO           278
%token SLEEP        279
%token WAIT         280
%token SIGNAL       281
%token WHILE        282
%token FOR          283
%token REQUIRE      284
%token VOID         285
%token BOOL         286
%token INT          287
%token FLOAT        288
%token STRING       289
%token EXTERNAL     290
%token QUOTE        34

/* Lowest first. UMINUS is only a precedence level, for production 71. */
%left '|'
%left '&'
%left '+' '-'
%left '*' '/' '%'
%left UMINUS

/*
 * Every other conflict is settled by the default rules: shift wins a
 * shift/reduce conflict, the lower production a reduce/reduce conflict. The
 * counts are checked, so a change to the grammar that adds a conflict fails
 * the build until it is understood and these numbers are updated.
 */
%expect    294
%expect-rr 663

%start program

%%

program
    : @1                                                    /* none */
    | @2  program '\n'                                      { AcceptInput }
    | @3  program unit_list                                 { CompileProgram }
    | @4  error '\n'                                        { RecoverFromError }
    ;

unit_list
    : @5                                                    /* absent */
    | @6  unit                                              { Pass(1) }
    | @7  unit_list unit                                    { Sequence(1, 2) }
    ;

stmt_list
    : @8                                                    /* absent */
    | @9  stmt                                              { Pass(1) }
    | @10 stmt_list stmt                                    { Sequence(1, 2) }
    ;

jump_stmt
    : @11                                                   /* absent */
    | @12 BREAK ';'                                         /* absent */
    | @13 CONTINUE ';'                                      /* absent */
    | @14 RETURN ';'                                        { ReturnStatement(0) }
    | @15 RETURN expr ';'                                   { ReturnStatement(2) }
    | @16 RETURN '(' expr ')' ';'                           { ReturnStatement(3) }
    ;

unit
    : @17                                                   /* absent */
    | @18 decl_list                                         { Pass(1) }
    | @19 REQUIRE QUOTE STRING_TEXT QUOTE                   { RequireFile }
    ;

stmt
    : @20                                                   /* absent */
    | @21 block                                             { RestampStatement }
    | @22 expr ';'                                          { RestampStatement }
    | @23 IF '(' cond ')' stmt ELSE stmt                    { IfElseStatement }
    | @24 IF '(' cond ')' stmt                              { IfStatement }
    | @25 FOR '(' expr ';' cond ';' expr ')' stmt           { ForStatement }
    | @26 DO expr ';'                                       { SpecialStatement(skTrap) }
    | @27 SLEEP expr ';'                                    { SpecialStatement(skSleep) }
    | @28 WAIT expr ';'                                     { SpecialStatement(skWait) }
    | @29 SIGNAL expr ';'                                   { SpecialStatement(skSignal) }
    | @30 ASM '{' asm_lines '}'                             { Pass(3) }
    | @31 jump_stmt                                         { Pass(1) }
    | @32 ';'                                               /* absent */
    ;

param_list
    : @33                                                   /* absent */
    | @34 param                                             /* absent */
    | @35 param_list ',' param                              /* absent */
    ;

param
    : @36 type IDENTIFIER                                   { DeclareParameter }
    ;

arg_list
    : @37                                                   /* absent */
    | @38 expr                                              { Pass(1) }
    | @39 arg_list ',' expr                                 { Sequence(1, 3) }
    ;

asm_lines
    : @40 asm_line                                          { Pass(1) }
    | @41 asm_lines asm_line                                { Sequence(1, 2) }
    ;

asm_line
    : @42 QUOTE STRING_TEXT QUOTE                           { AsmLine }
    ;

block
    : @43 '{' '}'                                           { EmptyBlock }
    | @44 '{' decl_list stmt_list '}'                       { Pass(3) }
    ;

decl_list
    : @45                                                   /* absent */
    | @46 decl                                              { Pass(1) }
    | @47 decl_list decl                                    { Sequence(1, 2) }
    ;

func_head
    : @48 type IDENTIFIER                                   { FunctionHead }
    ;

func_body
    : @49 ';'                                               /* absent */
    | @50 block                                             { Pass(1) }
    ;

decl
    : @51 type var_list ';'                                 /* absent */
    | @52 func_head '(' param_list ')' func_body            { FunctionDefinition }
    ;

var_list
    : @53 var_name                                          { Pass(1) }
    | @54 var_list ',' var_name                             { Pass(1) }
    ;

var_name
    : @55 IDENTIFIER                                        { DeclareVariable }
    ;

type
    : @56 VOID                                              { TypeKeyword(tcVoid) }
    | @57 INT                                               { TypeKeyword(tcInt) }
    | @58 BOOL                                              { TypeKeyword(tcBool) }
    | @59 FLOAT                                             { TypeKeyword(tcFloat) }
    | @60 STRING                                            { TypeKeyword(tcString) }
    | @61 EXTERNAL                                          { TypeKeyword(tcExternal) }
    ;

expr
    : @62                                                   /* absent */
    | @63 expr '+' expr                                     { BinaryOperation('+') }
    | @64 expr '-' expr                                     { BinaryOperation('-') }
    | @65 expr '*' expr                                     { BinaryOperation('*') }
    | @66 expr '/' expr                                     { BinaryOperation('/') }
    | @67 expr '%' expr                                     { BinaryOperation('%') }
    | @68 expr '&' expr                                     { BinaryOperation('&') }
    | @69 expr '|' expr                                     { BinaryOperation('|') }
    | @70 '(' expr ')'                                      { Pass(2) }
    | @71 '-' expr %prec UMINUS                             { Negation }
    | @72 INT_NUMBER                                        { IntLiteral }
    | @73 FLOAT_NUMBER                                      { FloatLiteral }
    | @74 QUOTE QUOTE                                       { EmptyStringLiteral }
    | @75 QUOTE STRING_TEXT QUOTE                           { StringLiteral }
    | @76 '(' type ')' expr                                 { Cast }
    | @77 var_ref '=' expr                                  { Assignment }
    | @78 var_ref                                           { Pass(1) }
    | @79 func_name '(' arg_list ')'                        { Call }
    | @80 cond                                              { ConditionValue }
    ;

cond
    : @81 TRUE                                              { BoolConstant(true) }
    | @82 FALSE                                             { BoolConstant(false) }
    | @83 cond AND_OP cond                                  { AndCondition }
    | @84 cond OR_OP cond                                   { OrCondition }
    | @85 expr GT_OP expr                                   { Comparison(">") }
    | @86 expr LT_OP expr                                   { Comparison("<") }
    | @87 expr GE_OP expr                                   { Comparison(">=") }
    | @88 expr LE_OP expr                                   { Comparison("=<") }
    | @89 expr EQ_OP expr                                   { Comparison("==") }
    | @90 '(' cond ')'                                      { Pass(2) }
    ;

func_name
    : @91 IDENTIFIER                                        { Pass(1) }
    ;

var_ref
    : @92 qual_name                                         { VariableReference }
    ;

qual_name
    : @93                                                   /* empty name */
    | @94 IDENTIFIER                                        { Pass(1) }
    | @95 qual_name '.' IDENTIFIER                          { DottedName }
    ;
