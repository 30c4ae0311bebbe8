// The errors of the UPnP client, and the AVTransport fault table that renderer controllers apply to a
// device's fault code.

export class UpnpError extends Error {
	override name = 'UpnpError';
	constructor(
		readonly code: string,
		text: string,
		readonly extra: Record<string, unknown> = {}
	) {
		super(`${code}: ${text}`);
	}
}

export function upnpError(code: string, text: string, extra: Record<string, unknown> = {}): UpnpError {
	return new UpnpError(code, text, extra);
}

/** A line break followed by n blanks, as the descriptions carry them. */
const br = (n: number) => `\n${' '.repeat(n)}`;

export const AVTRANSPORT_ERRORS: Readonly<Record<number, { message: string; description: string }>> =
	Object.freeze({
		401: { message: 'Invalid Action', description: 'No action by that name at this service.' },
		402: {
			message: 'Invalid Args',
			description: `Could be any of the following: ${br(6)}not enough in args, too many in args, no in arg by that name, ${br(6)}one or more in args are of the wrong data type.`
		},
		404: { message: 'Invalid Var', description: 'No state variable by that name at this service.' },
		501: {
			message: 'Action Failed',
			description: `${br(6)}May be returned in current state of service prevents invoking that action.${br(4)}`
		},
		701: {
			message: 'Transition not available',
			description: `${br(4)}The immediate transition from current transport state to desired ${br(4)}transport state is not supported by this device.`
		},
		702: {
			message: 'No contents',
			description: 'The media does not contain any contents that can be played.'
		},
		703: {
			message: 'Read error',
			description: 'The media cannot be read (e.g., because of dust or a scratch).'
		},
		704: {
			message: 'Format not supported for playback',
			description: `The storage format of the currently loaded media is not${br(5)}supported for playback by this device.`
		},
		705: {
			message: 'Transport is locked',
			description:
				`The transport is "hold locked". (Some portable mobile devices ${br(12)}` +
				`have a small mechanical toggle switch called a "hold lock ${br(12)}` +
				`switch". While this switch is ON, i.e., the transport is hold ${br(12)}` +
				`locked, the device is guarded against operations such as ${br(12)}` +
				`accidental power on when not in use, or interruption of play or ${br(12)}` +
				`record from accidental pressing of a front panel button or a GUI ${br(12)}` +
				`button.)`
		},
		706: {
			message: 'Write error',
			description: 'The media cannot be written (e.g., because of dust or a scratch).'
		},
		707: {
			message: 'Media is protected or not writable',
			description: 'The media is write-protected or is of a not writable type.'
		},
		708: {
			message: 'Format not supported for recording',
			description: `The storage format of the currently loaded media is not${br(4)}supported for recording by this device.`
		},
		709: { message: 'Media is full', description: 'There is no free space left on the loaded media.' },
		710: {
			message: 'Seek mode not supported',
			description: 'The specified seek mode is not supported by the device.'
		},
		711: {
			message: 'Illegal seek target',
			description: `The specified seek target is not specified in terms of the${br(4)}seek mode, or is not present on the media.`
		},
		712: {
			message: 'Play mode not supported',
			description: `The specified play mode ${br(12)}is not supported by the device.`
		},
		713: {
			message: 'Record quality not supported',
			description: 'The specified record quality is not supported by the device.'
		},
		714: {
			message: 'Illegal MIME-type',
			description: `The resource to be played has a MIME-type ${br(7)}which is not supported by the AVTransport service.`
		},
		715: {
			message: 'Content "BUSY"',
			description: `This indicates the resource is already being played by other ${br(7)}means. The actual implementation might detect through HTTP ${br(7)}Busy, and returns this error code.`
		},
		716: {
			message: 'Resource not found',
			description: 'The resource to be played cannot be found in the network.'
		},
		717: {
			message: 'Play speed not supported',
			description: `The specified playback speed is not supported by the${br(4)}AVTransport service.`
		},
		718: {
			message: 'Invalid InstanceID',
			description: 'The specified instanceID is invalid for this AVTransport.'
		},
		737: { message: 'No DNS Server', description: 'The DNS Server is not available (HTTP error 503).' },
		738: {
			message: 'Bad Domain Name',
			description: 'Unable to resolve the Fully Qualified Domain Name (HTTP error 502).'
		},
		739: {
			message: 'Server Error',
			description: `${br(6)}The server that hosts the resource is unreachable or${br(6)}unresponsive (HTTP error 404/410).`
		}
	});

export class AvTransportError extends Error {
	override name = 'AvTransportError';
	readonly code: string;
	readonly extra: Record<string, unknown> = {};
	constructor(errorCode: number) {
		const known = Object.hasOwn(AVTRANSPORT_ERRORS, errorCode) ? AVTRANSPORT_ERRORS[errorCode] : undefined;
		const { message, description } = known ?? {
			message: 'Unknown error',
			description: 'No description available'
		};
		super(`AVTransportError: ${errorCode} - ${message} - ${description}`);
		this.code = `AVT_${errorCode}`;
	}
}

export function toAvTransportError(errorCode: number): AvTransportError {
	return new AvTransportError(errorCode);
}

/** A renderer's own fault code read through the AVTransport table; every other failure as it came. */
export async function withAvTransportFaults<T>(call: Promise<T>): Promise<T> {
	try {
		return await call;
	} catch (error) {
		const errorCode = error instanceof UpnpError ? Number(error.extra.errorCode) : 0;
		if (error instanceof UpnpError && error.code === 'EUPNP' && errorCode)
			throw toAvTransportError(errorCode);
		throw error;
	}
}
