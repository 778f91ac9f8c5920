; A legacy boot sector for the recovery tests: prints the recovery mailbox
; in the legacy BIOS region (request flag at F000:807A, start LBA at
; F000:807B, little-endian) over COM1 as
;     QZ-MBR flag=FF lba=HHHHHHHH
; then ends the QEMU run through isa-debug-exit (port 0xF4). Only the code
; goes to the disk (it must stay below the partition table at byte 446).
bits 16
org 0x7C00

COM1 equ 0x3F8

start:
    cli
    xor ax, ax
    mov ds, ax
    mov ss, ax
    mov sp, 0x7C00
    mov si, prefix
    call puts
    mov ax, 0xF000
    mov es, ax
    mov al, [es:0x807A]
    call puthex8
    mov si, lba
    call puts
    mov bx, 0x807E              ; most significant byte first
.lba:
    mov al, [es:bx]
    call puthex8
    dec bx
    cmp bx, 0x807A
    jne .lba
    mov si, newline
    call puts
    mov al, 0
    out 0xF4, al                ; isa-debug-exit
.halt:
    hlt
    jmp .halt

; ds:si: NUL-terminated string
puts:
    lodsb
    test al, al
    jz .done
    call putc
    jmp puts
.done:
    ret

puthex8:
    push ax
    shr al, 4
    call puthex4
    pop ax
    and al, 0x0F
puthex4:
    cmp al, 10
    jb .digit
    add al, 'A' - 10 - '0'
.digit:
    add al, '0'
putc:
    push dx
    push ax
    mov dx, COM1 + 5
.wait:
    in al, dx
    test al, 0x20
    jz .wait
    pop ax
    mov dx, COM1
    out dx, al
    pop dx
    ret

prefix  db "QZ-MBR flag=", 0
lba     db " lba=", 0
newline db 13, 10, 0
