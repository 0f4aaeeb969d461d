; The script that the example host runs. It calls both host methods, reads a
; property of a host object, sleeps for two turns, waits until the host opens
; the door, reads the host's input text and signals that it has finished.
$DATA 1
$SYMBOL main L1
L1:
PUSHS robot starting
TRAP
; repeat(3, "beep") answers the number of characters it printed.
PUSHI 3
PUSHS beep
CALLE repeat
POPR R0
PUSHR R0
TRAP
; ratio(3, 4) answers a Single.
PUSHI 3
PUSHI 4
CALLE ratio
TRAP
; robot.battery, through the get hook.
PUSHS robot
PUSHS battery
GET
TRAP
; Hand two turns back to the host.
PUSHI 2
SLEEP
; Go on only once the host lets the door through.
PUSHS door
WAIT
GETC
TRAP
PUSHS finished
SIGNAL
RET
