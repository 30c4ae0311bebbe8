// What the address field says about a share while the user types, and how it looks.
import type { SmbConnectivityResult } from '$lib/smb/commands';

export type SmbConnectivityStatus =
	| 'checking'
	| 'ok'
	| 'credentials_required'
	| 'credentials_added'
	| 'invalid_address'
	| 'network_unreachable'
	| 'share_not_found'
	| 'check_failed';

export type SmbAccess = NonNullable<SmbConnectivityResult['access']>;

export const STATUS_TEXTS: Record<SmbConnectivityStatus, string> = {
	checking: 'Checking share...',
	ok: 'Connected',
	credentials_required: 'Credentials required',
	credentials_added: 'Credentials added',
	invalid_address: 'Invalid address',
	network_unreachable: 'Address not reachable',
	share_not_found: 'Share does not exist',
	check_failed: 'Could not check address'
};

export type StatusTone = 'muted' | 'success' | 'warning' | 'error';

export function statusTone(status: SmbConnectivityStatus): StatusTone {
	if (status === 'checking') return 'muted';
	if (status === 'ok' || status === 'credentials_added') return 'success';
	if (status === 'credentials_required') return 'warning';
	return 'error';
}

/** A share that wants a login reads as ready once one is given, with no new check. */
export function shownStatus(
	status: SmbConnectivityStatus | undefined,
	access: SmbAccess | undefined,
	credentialsProvided: boolean
): SmbConnectivityStatus | undefined {
	if (status !== 'ok') return status;
	if (access !== 'credentials_required') return 'ok';
	return credentialsProvided ? 'credentials_added' : 'credentials_required';
}

/** The status an answer of the check stands for: an error without a code is taken as unreachable. */
export function statusOfAnswer(answer: SmbConnectivityResult): {
	status: SmbConnectivityStatus;
	access: SmbAccess | undefined;
} {
	if (answer.status === 'ok') return { status: 'ok', access: answer.access ?? 'anonymous' };
	const code = answer.code as SmbConnectivityStatus | null;
	return { status: code && code in STATUS_TEXTS ? code : 'network_unreachable', access: undefined };
}
