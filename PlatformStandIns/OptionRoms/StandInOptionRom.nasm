; A legacy PCI option ROM of 2 KiB (the smallest expansion ROM BAR) for the option ROM
; callbacks' tests. Its initialisation entry writes a line naming the ROM to
; the first serial port (COM1) and returns, so a test sees that the
; compatibility module really ran it.
;   nasm -f bin -D VENDOR=0x8086 -D DEVICE=0x100E -D NAME='"nic"' [-D BLOCKS=N] -o rom.bin
; The build pads it and sets the checksum byte (the last one) afterwards.

bits 16
org 0

%ifndef BLOCKS
%define BLOCKS 4
%endif

header:
    db 0x55, 0xAA               ; ROM signature
    db BLOCKS                   ; size in 512-byte blocks
    jmp near init               ; initialisation entry at offset 3
    times 0x18 - ($ - $$) db 0
    dw pcir                     ; offset of the PCI data structure
    dw 0                        ; no PnP expansion header

pcir:
    db 'PCIR'
    dw VENDOR
    dw DEVICE
    dw 0                        ; no device list
    dw pcir_end - pcir          ; structure length
    db 0                        ; structure revision
    db 0x00, 0x00, 0x02         ; class code: Ethernet controller
    dw BLOCKS                   ; image length in 512-byte blocks
    dw 1                        ; code revision
    db 0                        ; code type: legacy x86
    db 0x80                     ; last image
    dw 0
pcir_end:

COM1 equ 0x3F8

init:
    push ax
    push dx
    push si
    push ds
    push cs
    pop ds
    mov si, banner
.next:
    lodsb
    test al, al
    jz .done
    mov dx, COM1 + 5            ; wait for the transmitter
.wait:
    mov ah, al
    in al, dx
    test al, 0x20
    mov al, ah
    jz .wait
    mov dx, COM1
    out dx, al
    jmp .next
.done:
    pop ds
    pop si
    pop dx
    pop ax
    retf

banner:
    db 13, 10, 'QZ-OPTION-ROM ', NAME, ' initialised', 13, 10, 0

    times BLOCKS * 512 - ($ - $$) db 0
